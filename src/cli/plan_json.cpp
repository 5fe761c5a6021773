#include "plan_json.h"

#include <vector>

namespace {

// Builds the document from the parser's events, one container open at a
// time, and stops the parse at the first problem.
class StrictBuilder {
 public:
  using Number = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;
  using String = Json::string_t;
  using Binary = Json::binary_t;

  explicit StrictBuilder(Json& Root, JsonProblem& Problem) : root_(Root), problem_(Problem) {}

  bool null() { return put(nullptr); }
  bool boolean(bool Value) { return put(Value); }
  bool number_integer(Number Value) { return put(Value); }
  bool number_unsigned(Unsigned Value) { return put(Value); }
  bool number_float(Float Value, const String&) { return put(Value); }
  bool string(String& Value) { return put(std::move(Value)); }
  bool binary(Binary& Value) { return put(Json::binary(std::move(Value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(String& Key) {
    Frame& top = stack_.back();
    if (top.Value->contains(Key)) {
      top.Key = Key;
      return fail("the key is given twice (a key may appear once in an object)");
    }
    top.Key = std::move(Key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& Error) {
    problem_.NotJson = true;
    problem_.Path = path();
    problem_.Why = Error.what();
    return false;
  }

 private:
  // An open object or list: where it lies and, for an object, the key its
  // next value goes under.
  struct Frame {
    Json* Value;
    std::string Key;
  };

  // Where the next value goes, in a plan's words: "edits[2].add.actors".
  // A list around the innermost one already holds the value open in it.
  std::string path() const {
    std::string text;
    for (size_t k = 0; k < stack_.size(); ++k) {
      const Json& value = *stack_[k].Value;
      if (value.is_object()) {
        text += (text.empty() ? "" : ".") + stack_[k].Key;
      } else {
        text += "[" + std::to_string(value.size() - (k + 1 < stack_.size() ? 1 : 0)) + "]";
      }
    }
    return text;
  }

  bool fail(const std::string& Why) {
    problem_.Path = path();
    problem_.Why = Why;
    return false;
  }

  // Places Value where the next value goes; the place it took.
  Json* place(Json Value) {
    if (stack_.empty()) {
      root_ = std::move(Value);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.Value->is_object()) {
      Json& slot = (*top.Value)[top.Key];
      slot = std::move(Value);
      return &slot;
    }
    top.Value->push_back(std::move(Value));
    return &top.Value->back();
  }

  bool put(Json Value) {
    place(std::move(Value));
    return true;
  }

  bool open(Json Empty) {
    if (stack_.size() >= kMaxPlanDepth) {
      return fail("nests deeper than " + std::to_string(kMaxPlanDepth) + " levels, more than a plan needs");
    }
    // Only the innermost open container changes while it is open, so the
    // places of the ones around it stay where they are.
    stack_.push_back({place(std::move(Empty)), std::string()});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  JsonProblem& problem_;
  std::vector<Frame> stack_;
};

}  // namespace

bool readStrictJson(const std::string& Text, Json& Out, JsonProblem& Problem) {
  Json document;
  StrictBuilder builder(document, Problem);
  if (!Json::sax_parse(Text, &builder)) return false;
  Out = std::move(document);
  return true;
}
