#include "edit_request.h"

#include <cstddef>
#include <utility>

#include "rom_layout.h"
#include "text_format.h"

namespace {

template <class... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// ------------------------------------------------------- the new lists

// The objects the new actors need that the list lacks join it.
std::string addNeededObjects(const AddEdit& Add, const std::string& Where, HeaderContents& Lists, ListChanges& Changes,
                             std::string& Element) {
  const std::vector<uint16_t> needed = missingObjects(Add.Needs, Add.Actors, Lists.Objects);
  if (needed.empty()) return "";
  Element = "needs";
  if (!Lists.HasObjectList) {
    return Where + " has no object list, and the new actors need object " + hexWord(needed.front());
  }
  const std::string refused = addObjects(Lists, Changes, needed, Where);
  Changes.NeededObjects = needed.size();
  return refused;
}

std::string makeAdd(const AddEdit& Add, bool ByElement, const std::string& Where, HeaderContents& Lists,
                    ListChanges& Changes, std::string& Element) {
  std::string refused = addActors(Lists, Changes, Add.Actors, Add.Placeholders);
  if (ByElement && refused.empty() &&
      Lists.Objects.size() + Add.Objects.size() > static_cast<size_t>(MAX_LIST_ENTRIES)) {
    // Past 255 entries whatever the numbers are: the count refuses the
    // list, without a search for the first number at fault.
    Lists.Objects.insert(Lists.Objects.end(), Add.Objects.begin(), Add.Objects.end());
    Changes.AddedObjects.insert(Changes.AddedObjects.end(), Add.Objects.begin(), Add.Objects.end());
    return refused;
  }
  if (ByElement) {
    // The first object at fault is the one named: one the list holds, or
    // one given before it; found in one pass.
    std::vector<bool> seen(0x10000, false);
    for (uint16_t object : Lists.Objects) seen[object] = true;
    for (size_t k = 0; refused.empty() && k < Add.Objects.size(); ++k) {
      if (!seen[Add.Objects[k]]) {
        seen[Add.Objects[k]] = true;
        continue;
      }
      ListChanges probe;
      HeaderContents copy = Lists;
      const std::vector<uint16_t> before(Add.Objects.begin(), Add.Objects.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      Element = "objects[" + std::to_string(k) + "]";
      refused = addObjects(copy, probe, before, Where);
    }
  }
  if (refused.empty() && !Add.Objects.empty()) refused = addObjects(Lists, Changes, Add.Objects, Where);
  if (!refused.empty() || !Add.HasNeeds) return refused;
  return addNeededObjects(Add, Where, Lists, Changes, Element);
}

// The first element of Values whose prefix Operation refuses, named Key[k];
// empty when none is.
template <class Value, class Operation>
std::string firstRefusedElement(const std::vector<Value>& Values, const char* Key, const HeaderContents& Lists,
                                Operation&& Operate, std::string& Element) {
  for (size_t k = 0; k < Values.size(); ++k) {
    const std::vector<Value> upTo(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    HeaderContents copy = Lists;
    ListChanges probe;
    std::string refused = Operate(copy, probe, upTo);
    if (!refused.empty()) {
      Element = std::string(Key) + "[" + std::to_string(k) + "]";
      return refused;
    }
  }
  return "";
}

std::string makeRemove(const RemoveEdit& Remove, bool ByElement, const std::string& Where, HeaderContents& Lists,
                       ListChanges& Changes, std::string& Element) {
  if (ByElement) {
    // The first index or number at fault is the one named.
    std::string refused = firstRefusedElement(
        Remove.Actors, "actors", Lists,
        [&](HeaderContents& copy, ListChanges& probe, const std::vector<int64_t>& upTo) {
          return removeActors(copy, probe, upTo, Where);
        },
        Element);
    if (refused.empty()) {
      refused = firstRefusedElement(
          Remove.Objects, "objects", Lists,
          [&](HeaderContents& copy, ListChanges& probe, const std::vector<uint16_t>& upTo) {
            return removeObjects(copy, probe, upTo, Where);
          },
          Element);
    }
    if (!refused.empty()) return refused;
  }
  // Actors and objects may go in one edit: the actor list first, then the
  // object list, each on its own.
  std::string refused = Remove.Actors.empty() ? "" : removeActors(Lists, Changes, Remove.Actors, Where);
  if (refused.empty() && !Remove.Objects.empty()) refused = removeObjects(Lists, Changes, Remove.Objects, Where);
  return refused;
}

}  // namespace

std::string headerName(int32_t Header) {
  return Header == -1 ? "the main header" : "alternate header " + std::to_string(Header);
}

bool changesActorList(const EditRequest& Request) {
  return std::visit(
      Overloaded{[](const AddEdit& add) { return !add.Actors.empty(); },
                 [](const RemoveEdit& remove) { return !remove.Actors.empty(); }, [](const SetEdit&) { return true; }},
      Request.What);
}

bool changesObjectList(const EditRequest& Request) {
  return std::visit(Overloaded{[](const AddEdit& add) { return !add.Objects.empty(); },
                               [](const RemoveEdit& remove) { return !remove.Objects.empty(); },
                               [](const SetEdit&) { return false; }},
                    Request.What);
}

bool editsAllSharingHeaders(const EditRequest& Request) {
  return std::visit(Overloaded{[](const AddEdit&) { return false; },
                               [](const RemoveEdit& remove) { return remove.AllSharingHeaders; },
                               [](const SetEdit& set) { return set.AllSharingHeaders; }},
                    Request.What);
}

std::string makeNewLists(const EditRequest& Request, const std::string& Where, HeaderContents& Lists,
                         ListChanges& Changes, std::string& Element) {
  const bool byElement = !Request.Path.empty();
  return std::visit(
      Overloaded{
          [&](const AddEdit& add) { return makeAdd(add, byElement, Where, Lists, Changes, Element); },
          [&](const RemoveEdit& remove) { return makeRemove(remove, byElement, Where, Lists, Changes, Element); },
          [&](const SetEdit& set) {
            std::string refused = setActor(Lists, Changes, set.Actor, set.Fields, Where);
            if (!refused.empty()) Element = "actor";
            return refused;
          }},
      Request.What);
}
