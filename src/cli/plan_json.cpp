#include "plan_json.h"

#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

#include "input_file.h"
#include "text_format.h"
#include "json_output.h"

namespace {

// The text as the parser takes it, checked on its way there: the first NUL
// byte, the byte past the bound, or the byte that makes a string or a
// number longer than its bound ends the text there, with why.
class CheckedText : public std::streambuf {
 public:
  explicit CheckedText(std::streambuf* Source) : source_(Source), chunk_(1 << 16) {}

  bool failed() const { return !why_.empty(); }
  const std::string& why() const { return why_; }
  // True once the parser asked for more than the checked text gave it: a
  // syntax error it met then is the text's end, not the text's own.
  bool endReached() const { return endReached_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (failed()) {
      endReached_ = true;
      return traits_type::eof();
    }
    if (source_ == nullptr) return traits_type::eof();
    const std::streamsize got = source_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    if (got <= 0) return traits_type::eof();
    const size_t usable = scan(chunk_.data(), static_cast<size_t>(got));
    if (usable == 0) {
      endReached_ = true;  // the chunk's first byte ended the text
      return traits_type::eof();
    }
    setg(chunk_.data(), chunk_.data(), chunk_.data() + usable);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  enum class Word { None, String, Bare };

  static bool separates(char C) { return C != '\0' && std::strchr(" \t\r\n,:[]{}\"", C) != nullptr; }

  void fail(const std::string& Why) { why_ = Why; }

  // How many of the Size bytes at Bytes the parser gets: all, or those
  // before the first that ends the text.
  size_t scan(const char* Bytes, size_t Size) {
    for (size_t k = 0; k < Size; ++k, ++offset_) {
      const char c = Bytes[k];
      if (offset_ >= kMaxInputFileSize) {
        fail(tooLargeReason());
        return k;
      }
      if (c == '\0') {
        fail("it " + nulByteReason(offset_, "a plan"));
        return k;
      }
      if (word_ == Word::String) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          word_ = Word::None;
          continue;
        }
      } else if (word_ == Word::Bare && separates(c)) {
        word_ = Word::None;
      }
      if (word_ == Word::None) {
        if (c == '"') {
          word_ = Word::String;
          wordStart_ = offset_;
          wordBytes_ = 0;
          continue;
        }
        if (separates(c)) continue;
        word_ = Word::Bare;
        wordStart_ = offset_;
        wordBytes_ = 0;
      }
      if (++wordBytes_ > kMaxPlanWordBytes) {
        fail(std::string("the ") + (word_ == Word::String ? "string" : "word") + " at offset " +
                          std::to_string(wordStart_) + " is longer than " + std::to_string(kMaxPlanWordBytes) +
                          " bytes, more than a plan needs");
        return k;
      }
    }
    return Size;
  }

  std::streambuf* source_;
  std::vector<char> chunk_;
  uint64_t offset_ = 0;  // of the next byte
  Word word_ = Word::None;
  bool escaped_ = false;
  uint64_t wordStart_ = 0;
  size_t wordBytes_ = 0;
  std::string why_;
  bool endReached_ = false;
};

// Builds the document from the parser's events, one container open at a
// time, and stops the parse at the first problem.
class StrictBuilder {
 public:
  using Number = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;
  using String = Json::string_t;
  using Binary = Json::binary_t;

  StrictBuilder(Json& Root, JsonProblem& Problem, const EditReader& OnEdit)
      : root_(Root), problem_(Problem), onEdit_(OnEdit) {}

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
    if (top.Value->size() >= kMaxPlanObjectKeys) {
      return failAt(path(stack_.size() - 1),
                    "has more than " + std::to_string(kMaxPlanObjectKeys) + " keys, far more than a plan's objects");
    }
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
  // With Frames below the depth, the place of the container that many
  // frames deep: path(stack_.size() - 1) is the innermost one's.
  std::string path() const { return path(stack_.size()); }
  std::string path(size_t Frames) const {
    std::string text;
    for (size_t k = 0; k < Frames; ++k) {
      const Json& value = *stack_[k].Value;
      if (value.is_object()) {
        text += (text.empty() ? "" : ".") + stack_[k].Key;
      } else {
        text += "[" + std::to_string(value.size() - (k + 1 < stack_.size() ? 1 : 0)) + "]";
      }
    }
    return text;
  }

  bool fail(const std::string& Why) { return failAt(path(), Why); }

  bool failAt(const std::string& Path, const std::string& Why) {
    problem_.Path = Path;
    problem_.Why = Why;
    return false;
  }

  // True when the innermost open container is the plan's list of edits.
  bool inEditList() const {
    return stack_.size() == 2 && stack_[0].Value->is_object() && stack_[0].Key == "edits" &&
           stack_[1].Value->is_array();
  }

  // True while the values read go into an edit of the plan.
  bool inEdit() const {
    return stack_.size() >= 2 && stack_[0].Value->is_object() && stack_[0].Key == "edits" &&
           stack_[1].Value->is_array();
  }

  // False, with the problem, when the next value has no room: when the
  // innermost list is full (a plan's edits hold kMaxPlanEdits, any other
  // list kMaxPlanListItems), or when it would make its edit, or the plan
  // outside its edits, hold more than kMaxPlanValues values.
  bool room() {
    if (!stack_.empty() && stack_.back().Value->is_array()) {
      const bool edits = inEditList();
      const size_t most = edits ? kMaxPlanEdits : kMaxPlanListItems;
      if (stack_.back().Value->size() >= most) {
        return failAt(path(stack_.size() - 1),
                      "holds more than " + std::to_string(most) +
                          (edits ? " edits, the most a plan makes" : " items, the most a list holds"));
      }
    }
    if (inEditList()) editValues_ = 0;
    size_t& values = inEdit() ? editValues_ : otherValues_;
    if (++values <= kMaxPlanValues) return true;
    // The edit's path, or the plan's as a whole.
    return failAt(inEdit() ? path(2) : "",
                  "holds more than " + std::to_string(kMaxPlanValues) + " values, more than " +
                      (inEdit() ? "an edit" : "a plan outside its edits") + " needs");
  }

  // Hands the edit just read whole to the edit reader, then lets it go.
  bool editRead() {
    if (!onEdit_) return true;
    Json& edit = stack_[1].Value->back();
    const size_t index = stack_[1].Value->size() - 1;
    if (!onEdit_(edit, index)) {
      problem_.Stopped = true;
      return false;
    }
    edit = nullptr;
    return true;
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
    if (!room()) return false;
    place(std::move(Value));
    return !inEditList() || editRead();
  }

  bool open(Json Empty) {
    if (!room()) return false;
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
    return !inEditList() || editRead();
  }

  Json& root_;
  JsonProblem& problem_;
  const EditReader& onEdit_;
  std::vector<Frame> stack_;
  size_t editValues_ = 0;   // in the edit being read
  size_t otherValues_ = 0;  // in the plan outside its edits
  std::size_t errorPosition_ = 0;
};

}  // namespace

bool readStrictJson(std::istream& Stream, Json& Out, JsonProblem& Problem, const EditReader& OnEdit) {
  CheckedText text(Stream.rdbuf());
  std::istream checked(&text);
  Json document;
  StrictBuilder builder(document, Problem, OnEdit);
  const bool read = Json::sax_parse(checked, &builder);
  // The parser stops where the checked text ends; a syntax error before
  // that is the text's first problem.
  if (text.endReached() && (read || Problem.NotJson)) {
    Problem = JsonProblem{};
    Problem.BadText = true;
    Problem.Why = text.why();
    return false;
  }
  if (!read) return false;
  Out = std::move(document);
  return true;
}

bool readStrictJson(const std::string& Text, Json& Out, JsonProblem& Problem, const EditReader& OnEdit) {
  std::istringstream stream(Text);
  return readStrictJson(stream, Out, Problem, OnEdit);
}
