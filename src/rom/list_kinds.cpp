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

bool readHeaderLists(const DynamicArray& Bytes, uint32_t Start, uint64_t Limit, HeaderLists& Lists,
                     uint32_t& FailOff) {
  Lists = HeaderLists{};
  Lists.EndCommand = Start;
  return walkHeaderCommands(
      Bytes, Start, Limit,
      [&](const HeaderCommand& Command) {
        Lists.EndCommand = Command.At + COMMAND_SIZE;
        if (Command.Kind != nullptr) Lists.Commands.push_back(Command);
        return true;
      },
      FailOff);
}
