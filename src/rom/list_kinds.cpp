/*
 * Decodes one header command field by field; the code byte must be read before its kind is looked
 * up.
 */
#include "list_kinds.h"

HeaderCommand readHeaderCommand(const DynamicArray& Bytes, uint32_t At) {
  HeaderCommand command;
  command.At = At;
  readByte(Bytes, At, command.Code);
  readByte(Bytes, At + COMMAND_COUNT_BYTE, command.Count);
  readWord32(Bytes, At + COMMAND_POINTER, command.Pointer);
  command.Kind = listKindOf(command.Code);
  return command;
}
