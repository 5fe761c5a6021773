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

// The refusal, now naming Element as the part of the request at fault.
std::optional<Refusal> naming(std::optional<Refusal> Refused, const std::string& Element) {
  if (Refused) Refused->Element = Element;
  return Refused;
}

// The objects the new actors need that the list lacks join it.
std::optional<Refusal> addNeededObjects(const AddEdit& Add, const std::string& Where, HeaderContents& Lists,
                                        ListChanges& Changes) {
  const std::vector<uint16_t> needed = missingObjects(Add.Needs, Add.Actors, Lists.Objects);
  if (needed.empty()) return std::nullopt;
  if (!Lists.HasList[kObjectList]) {
    return naming(refusalOf(RefusalKind::Refused,
                            Where + " has no object list, and the new actors need object " + hexWord(needed.front())),
                  "needs");
  }
  std::optional<Refusal> refused = addObjects(Lists, Changes, needed, Where);
  Changes.NeededObjects = needed.size();
  return naming(std::move(refused), "needs");
}

std::optional<Refusal> makeAdd(const AddEdit& Add, bool ByElement, const std::string& Where, HeaderContents& Lists,
                               ListChanges& Changes) {
  addActors(Lists, Changes, Add.Actors, Add.Placeholders);
  if (ByElement && Lists.Objects.size() + Add.Objects.size() > static_cast<size_t>(MAX_LIST_ENTRIES)) {
    // Past 255 entries whatever the numbers are: the count refuses the
    // list, without a search for the first number at fault.
    Lists.Objects.insert(Lists.Objects.end(), Add.Objects.begin(), Add.Objects.end());
    Changes.AddedObjects.insert(Changes.AddedObjects.end(), Add.Objects.begin(), Add.Objects.end());
    return std::nullopt;
  }
  if (ByElement) {
    // The first object at fault is the one named: one the list holds, or
    // one given before it; found in one pass.
    std::vector<bool> seen(0x10000, false);
    for (uint16_t object : Lists.Objects) seen[object] = true;
    for (size_t k = 0; k < Add.Objects.size(); ++k) {
      if (!seen[Add.Objects[k]]) {
        seen[Add.Objects[k]] = true;
        continue;
      }
      ListChanges probe;
      HeaderContents copy = Lists;
      const std::vector<uint16_t> before(Add.Objects.begin(), Add.Objects.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      if (std::optional<Refusal> refused = addObjects(copy, probe, before, Where)) {
        return naming(std::move(refused), "objects[" + std::to_string(k) + "]");
      }
    }
  }
  if (!Add.Objects.empty()) {
    if (std::optional<Refusal> refused = addObjects(Lists, Changes, Add.Objects, Where)) return refused;
  }
  if (!Add.HasNeeds) return std::nullopt;
  return addNeededObjects(Add, Where, Lists, Changes);
}

// The refusal of the first element of Values whose prefix Operation
// refuses, named Key[k]; none when none is.
template <class Value, class Operation>
std::optional<Refusal> firstRefusedElement(const std::vector<Value>& Values, const char* Key,
                                           const HeaderContents& Lists, Operation&& Operate) {
  for (size_t k = 0; k < Values.size(); ++k) {
    const std::vector<Value> upTo(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    HeaderContents copy = Lists;
    ListChanges probe;
    if (std::optional<Refusal> refused = Operate(copy, probe, upTo)) {
      return naming(std::move(refused), std::string(Key) + "[" + std::to_string(k) + "]");
    }
  }
  return std::nullopt;
}

std::optional<Refusal> makeRemove(const RemoveEdit& Remove, bool ByElement, const std::string& Where,
                                  HeaderContents& Lists, ListChanges& Changes) {
  if (ByElement) {
    // The first index or number at fault is the one named.
    if (std::optional<Refusal> refused =
            firstRefusedElement(Remove.Actors, "actors", Lists,
                                [&](HeaderContents& Copy, ListChanges& Probe, const std::vector<int64_t>& UpTo) {
                                  return removeActors(Copy, Probe, UpTo, Where);
                                })) {
      return refused;
    }
    if (std::optional<Refusal> refused =
            firstRefusedElement(Remove.Objects, "objects", Lists,
                                [&](HeaderContents& Copy, ListChanges& Probe, const std::vector<uint16_t>& UpTo) {
                                  return removeObjects(Copy, Probe, UpTo, Where);
                                })) {
      return refused;
    }
  }
  // Actors and objects may go in one edit: the actor list first, then the
  // object list, each on its own.
  if (!Remove.Actors.empty()) {
    if (std::optional<Refusal> refused = removeActors(Lists, Changes, Remove.Actors, Where)) return refused;
  }
  if (Remove.Objects.empty()) return std::nullopt;
  return removeObjects(Lists, Changes, Remove.Objects, Where);
}

}  // namespace

std::string headerName(int32_t Header) {
  return Header == -1 ? "the main header" : "alternate header " + std::to_string(Header);
}

bool changesList(const EditRequest& Request, const ListKind& Kind) {
  // Each request names the entries of each kind it changes in its own
  // fields: a set changes one actor entry.
  const bool actors = Kind.Code == CMD_ACTOR_LIST;
  const bool objects = Kind.Code == CMD_OBJECT_LIST;
  return std::visit(Overloaded{[&](const AddEdit& Add) {
                                 return (actors && !Add.Actors.empty()) || (objects && !Add.Objects.empty());
                               },
                               [&](const RemoveEdit& Remove) {
                                 return (actors && !Remove.Actors.empty()) || (objects && !Remove.Objects.empty());
                               },
                               [&](const SetEdit&) { return actors; }},
                    Request.What);
}

bool editsAllSharingHeaders(const EditRequest& Request) {
  return std::visit(Overloaded{[](const AddEdit&) { return false; },
                               [](const RemoveEdit& Remove) { return Remove.AllSharingHeaders; },
                               [](const SetEdit& Set) { return Set.AllSharingHeaders; }},
                    Request.What);
}

std::optional<Refusal> makeNewLists(const EditRequest& Request, const std::string& Where, HeaderContents& Lists,
                                    ListChanges& Changes) {
  const bool byElement = !Request.Path.empty();
  return std::visit(
      Overloaded{
          [&](const AddEdit& Add) { return makeAdd(Add, byElement, Where, Lists, Changes); },
          [&](const RemoveEdit& Remove) { return makeRemove(Remove, byElement, Where, Lists, Changes); },
          [&](const SetEdit& Set) { return naming(setActor(Lists, Changes, Set.Actor, Set.Fields, Where), "actor"); }},
      Request.What);
}
