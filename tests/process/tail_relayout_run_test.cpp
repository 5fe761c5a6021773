// Sequences of edits on the sample ROM, run through the built program: after
// each run the map is walked here, by hand (scene map list, headers,
// alternate header list, list commands), and checked against the bound a
// map keeps (its size before the sequence, S0, plus the sizes of its lists
// that lie past S0, each rounded up to 16) and against the lists the sequence should give
// every header.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using romgen::get16;
using romgen::get32;
using romgen::get8;

using Entry = std::array<uint8_t, 16>;

struct Lists {
  std::vector<Entry> Actors;
  std::vector<uint16_t> Objects;
  bool operator==(const Lists&) const = default;
};

// Each list's entries in hexadecimal, for a failure's message.
void PrintTo(const Lists& L, std::ostream* Out) {
  *Out << L.Actors.size() << " actors [";
  for (const Entry& e : L.Actors) {
    for (uint8_t b : e) *Out << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    *Out << " ";
  }
  *Out << "], objects [";
  for (uint16_t o : L.Objects) *Out << std::hex << o << std::dec << " ";
  *Out << "]";
}

struct WalkedList {
  uint32_t Off = 0;  // file offset in the map
  uint32_t Bytes = 0;
};

// A map as its bytes say: where it is, and each header's lists by the
// header's file offset.
struct WalkedMap {
  uint32_t Start = 0;
  uint32_t End = 0;
  std::map<uint32_t, Lists> Headers;
  std::vector<WalkedList> AllLists;
  bool Ok = true;
};

// The map's headers: the main one, then those its alternate header list
// names (a zero word is passed over; a word that is no map pointer ends it).
std::vector<uint32_t> headerOffsets(const std::vector<uint8_t>& Rom, uint32_t Start, uint32_t Size) {
  std::vector<uint32_t> headers{0};
  for (uint32_t at = 0; at + 8 <= Size && get8(Rom, Start + at) != 0x14; at += 8) {
    if (get8(Rom, Start + at) != 0x18) continue;
    const uint32_t list = get32(Rom, Start + at + 4) & 0xFFFFFF;
    for (uint32_t w = 0; w < 13 && list + 4 * w + 4 <= Size; ++w) {
      const uint32_t word = get32(Rom, Start + list + 4 * w);
      if (word == 0) continue;
      if ((word >> 24) != 0x03 || (word & 0xFFFFFF) >= Size) break;
      headers.push_back(word & 0xFFFFFF);
    }
  }
  return headers;
}

WalkedMap walkMap(const std::vector<uint8_t>& Rom, int Scene, int Map) {
  const romgen::SceneLayout& scene = sample().Scenes.at(Scene);
  WalkedMap walked;
  const uint32_t entry = scene.Start + scene.MapList + 8 * static_cast<uint32_t>(Map);
  walked.Start = get32(Rom, entry);
  walked.End = get32(Rom, entry + 4);
  const uint32_t size = walked.End - walked.Start;
  for (uint32_t header : headerOffsets(Rom, walked.Start, size)) {
    Lists& lists = walked.Headers[header];
    bool ended = false;
    for (uint32_t at = header; at + 8 <= size && !ended; at += 8) {
      const uint8_t code = get8(Rom, walked.Start + at);
      ended = code == 0x14;
      if (code != 0x01 && code != 0x0B) continue;
      const uint32_t count = get8(Rom, walked.Start + at + 1);
      const uint32_t off = get32(Rom, walked.Start + at + 4) & 0xFFFFFF;
      const uint32_t entrySize = code == 0x01 ? 16 : 2;
      if (off + count * entrySize > size) {
        walked.Ok = false;
        return walked;
      }
      if (count != 0) walked.AllLists.push_back({off, count * entrySize});
      if (code == 0x01) {
        lists.Actors.clear();
        for (uint32_t k = 0; k < count; ++k) {
          Entry e{};
          for (uint32_t b = 0; b < 16; ++b) e[b] = get8(Rom, walked.Start + off + 16 * k + b);
          lists.Actors.push_back(e);
        }
      } else {
        lists.Objects.clear();
        for (uint32_t k = 0; k < count; ++k) lists.Objects.push_back(get16(Rom, walked.Start + off + 2 * k));
      }
    }
    walked.Ok = walked.Ok && ended;
  }
  return walked;
}

// S0 plus the size of each list that ends past S0, rounded up to 16 (a list
// several headers name counts once).
uint64_t sizeBound(const WalkedMap& Map, uint32_t OldSize) {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  uint64_t bound = OldSize;
  for (const WalkedList& list : Map.AllLists) {
    const uint64_t end = static_cast<uint64_t>(list.Off) + list.Bytes;
    if (end <= OldSize || std::count(seen.begin(), seen.end(), std::make_pair(list.Off, list.Bytes)) != 0) continue;
    seen.emplace_back(list.Off, list.Bytes);
    bound += (list.Bytes + 15) / 16 * 16;
  }
  return bound;
}

Entry placeholder() {
  Entry e{};
  e[1] = 0x08;
  e[15] = 0x0C;
  return e;
}

Entry numbered(uint16_t Number) {
  Entry e{};
  e[0] = static_cast<uint8_t>(Number >> 8);
  e[1] = static_cast<uint8_t>(Number);
  return e;
}

// The lists every header should hold, by header file offset.
using Model = std::map<uint32_t, Lists>;

struct Step {
  std::vector<std::string> Args;  // after the ROM; a plan's text for "apply"
  std::string Plan;
  std::function<void(Model&)> Apply;
  // Instead of a run: a change made to the ROM file between runs.
  std::function<void(std::vector<uint8_t>&)> Patch = nullptr;
};

void addPlaceholders(Model& M, uint32_t Header, size_t N) {
  for (size_t k = 0; k < N; ++k) M[Header].Actors.push_back(placeholder());
}
void removeActors(Model& M, uint32_t Header, std::vector<size_t> Indices) {
  std::sort(Indices.rbegin(), Indices.rend());
  for (size_t i : Indices) M[Header].Actors.erase(M[Header].Actors.begin() + static_cast<std::ptrdiff_t>(i));
}

Step add(int Scene, int Map, int Header, const std::string& Amount, std::vector<std::string> More = {}) {
  std::vector<std::string> args{"add", "--scene", std::to_string(Scene), "--map", std::to_string(Map)};
  if (Header >= 0) args.insert(args.end(), {"--header", std::to_string(Header)});
  if (!Amount.empty()) args.insert(args.end(), {"--actors", Amount});
  args.insert(args.end(), More.begin(), More.end());
  return {args, "", nullptr};
}

std::vector<std::string> actorIndices(size_t From, size_t To) {
  std::vector<std::string> args;
  for (size_t k = From; k < To; ++k) args.insert(args.end(), {"--actor", std::to_string(k)});
  return args;
}

struct Sequence {
  std::string Name;
  int Scene = 5;
  int Map = 0;
  // Makes the image the sequence starts from (the sample, or a change of it).
  std::function<void(std::vector<uint8_t>&)> Prepare;
  std::vector<Step> Steps;
  // Extra checks on the map after the last step, given S0.
  std::function<void(const WalkedMap&, uint32_t)> Finally;
};

// Header file offsets of map 0 of scene 5: the main header, alternate
// headers 0 and 1.
constexpr uint32_t kMain = 0;
uint32_t alternate(int K) { return sample().Scenes.at(5).Maps.at(0).Alternates.at(static_cast<size_t>(K)).Offset; }

// Alternate header 0 of map 0 of scene 5 comes to share its main header's
// actor list, wherever the map now is: its command names the same list.
void shareMainActors(std::vector<uint8_t>& Image) {
  const romgen::SceneLayout& scene = sample().Scenes.at(5);
  const romgen::MapLayout& map = scene.Maps.at(0);
  const uint32_t start = get32(Image, scene.Start + scene.MapList);
  const uint32_t mainCommand = start + map.Main.ActorCommand, altCommand = start + map.Alternates.at(0).ActorCommand;
  romgen::put8(Image, altCommand + 1, get8(Image, mainCommand + 1));
  romgen::put32(Image, altCommand + 4, get32(Image, mainCommand + 4));
}

std::vector<Sequence> sequences() {
  std::vector<Sequence> all;
  {
    Sequence s{"six adds of 40 actors on map 0 of scene 5", 5, 0, nullptr, {}, nullptr};
    for (int k = 0; k < 6; ++k) {
      Step step = add(5, 0, -1, "40");
      step.Apply = [](Model& M) { addPlaceholders(M, kMain, 40); };
      s.Steps.push_back(step);
    }
    s.Finally = [](const WalkedMap& Map, uint32_t S0) {
      EXPECT_EQ(Map.Headers.at(kMain).Actors.size(), 244u);
      EXPECT_LE(Map.End - Map.Start, S0 + 244 * 16);
    };
    all.push_back(s);
  }
  {
    // 255 entries at most, and the sample's free space is 0x20000 bytes:
    // lists left behind as zeros would use it up.
    Sequence s{"33 rounds of add 250 and remove 250 on map 1 of scene 5", 5, 1, nullptr, {}, nullptr};
    for (int round = 0; round < 33; ++round) {
      Step grow = add(5, 1, -1, "250");
      grow.Apply = [](Model& M) { addPlaceholders(M, kMain, 250); };
      std::vector<std::string> remove{"remove", "--scene", "5", "--map", "1"};
      for (const std::string& a : actorIndices(5, 255)) remove.push_back(a);
      Step shrink{remove, "", [](Model& M) { M[kMain].Actors.resize(5); }};
      s.Steps.push_back(grow);
      s.Steps.push_back(shrink);
    }
    // Back to the sample's lists, laid out anew: the object list now starts
    // on a multiple of 16, as re-laid lists do.
    s.Finally = [](const WalkedMap& Map, uint32_t S0) { EXPECT_LE(Map.End - Map.Start, S0 + 16); };
    all.push_back(s);
  }
  {
    Sequence s{"the plan remove actors 2 and 3, add one, on map 1 of scene 5", 5, 1, nullptr, {}, nullptr};
    s.Steps.push_back({{"apply"},
                       R"({"edits": [{"remove": {"scene": 5, "map": 1, "actors": [2, 3]}},
                                     {"add": {"scene": 5, "map": 1, "actors": [{"number": "0x10"}]}}]})",
                       [](Model& M) {
                         removeActors(M, kMain, {2, 3});
                         M[kMain].Actors.push_back(numbered(0x10));
                       }});
    const uint32_t start = sample().Scenes.at(5).Maps.at(1).Start;
    s.Finally = [start](const WalkedMap& Map, uint32_t S0) {
      // A rewrite in place: the map keeps its place and its size.
      EXPECT_EQ(Map.Start, start);
      EXPECT_EQ(Map.End - Map.Start, S0);
    };
    all.push_back(s);
  }
  {
    // The actor list shrinks and the object list after it keeps its length
    // but changes: both are written where the re-laid run puts them.
    Sequence s{"a plan shrinking one list and rewriting the next", 5, 1, nullptr, {}, nullptr};
    s.Steps.push_back({{"apply"},
                       R"({"edits": [{"remove": {"scene": 5, "map": 1, "actors": [0, 1, 2]}},
                                     {"remove": {"scene": 5, "map": 1, "objects": ["0x3"]}},
                                     {"add": {"scene": 5, "map": 1, "objects": ["0x99"]}}]})",
                       [](Model& M) {
                         removeActors(M, kMain, {0, 1, 2});
                         std::erase(M[kMain].Objects, uint16_t{0x3});
                         M[kMain].Objects.push_back(0x99);
                       },
                       nullptr});
    s.Finally = [](const WalkedMap& Map, uint32_t S0) { EXPECT_LT(Map.End - Map.Start, S0); };
    all.push_back(s);
  }
  {
    Sequence s{"alternating headers of map 0 of scene 5", 5, 0, nullptr, {}, nullptr};
    Step a = add(5, 0, -1, "3");
    a.Apply = [](Model& M) { addPlaceholders(M, kMain, 3); };
    Step b = add(5, 0, 0, "2");
    b.Apply = [](Model& M) { addPlaceholders(M, alternate(0), 2); };
    Step c = add(5, 0, 1, "", {"--object", "77"});
    c.Apply = [](Model& M) { M[alternate(1)].Objects.push_back(0x77); };
    Step d = add(5, 0, -1, "", {"--object", "78"});
    d.Apply = [](Model& M) { M[kMain].Objects.push_back(0x78); };
    Step e{{"remove", "--scene", "5", "--map", "0", "--header", "0", "--actor", "0", "--actor", "3"}, "", [](Model& M) {
             removeActors(M, alternate(0), {0, 3});
           }};
    Step f = add(5, 0, -1, "5");
    f.Apply = [](Model& M) { addPlaceholders(M, kMain, 5); };
    Step g{{"remove", "--scene", "5", "--map", "0", "--actor", "1"}, "", [](Model& M) { removeActors(M, kMain, {1}); }};
    s.Steps = {a, b, c, d, e, f, g, b, a};
    all.push_back(s);
  }
  {
    Sequence s{"a shared list in the tail", 5, 0, nullptr, {}, nullptr};
    // The main header's list moves to the map's end; alternate header 0
    // then shares it there. An edit for both leaves it shared (in place,
    // then re-laid as it shrinks); alternate header 0's own copy goes in the
    // tail, after it; the main header's list, alone then, grows where it is
    // and the copy after it moves on.
    Step a = add(5, 0, -1, "2");
    a.Apply = [](Model& M) { addPlaceholders(M, kMain, 2); };
    Step share{{}, "", [](Model& M) { M[alternate(0)].Actors = M[kMain].Actors; }, shareMainActors};
    Step c{{"set", "--scene", "5", "--map", "0", "--actor", "0", "--number", "55", "--all-sharing-headers"},
           "",
           [](Model& M) {
             for (uint32_t h : {kMain, alternate(0)}) {
               M[h].Actors[0][0] = 0x00;
               M[h].Actors[0][1] = 0x55;
             }
           }};
    Step d{{"remove", "--scene", "5", "--map", "0", "--actor", "1", "--all-sharing-headers"}, "", [](Model& M) {
             for (uint32_t h : {kMain, alternate(0)}) removeActors(M, h, {1});
           }};
    Step e = add(5, 0, 0, "3");
    e.Apply = [](Model& M) { addPlaceholders(M, alternate(0), 3); };
    Step f = add(5, 0, -1, "2");
    f.Apply = [](Model& M) { addPlaceholders(M, kMain, 2); };
    Step g{{"remove", "--scene", "5", "--map", "0", "--header", "0", "--actor", "0"}, "", [](Model& M) {
             removeActors(M, alternate(0), {0});
           }};
    s.Steps = {a, share, c, d, e, f, g, f};
    all.push_back(s);
  }
  {
    // The sample's own sharing: alternate header 0 of map 0 of scene 40
    // reads its main header's whole actor list.
    Sequence s{"the sample's shared actor list of map 0 of scene 40", 40, 0, nullptr, {}, nullptr};
    const uint32_t alt = sample().Scenes.at(40).Maps.at(0).Alternates.at(0).Offset;
    Step a{{"set", "--scene", "40", "--map", "0", "--actor", "0", "--variable", "7", "--all-sharing-headers"},
           "",
           [alt](Model& M) {
             for (uint32_t h : {kMain, alt}) {
               M[h].Actors[0][14] = 0x00;
               M[h].Actors[0][15] = 0x07;
             }
           },
           nullptr};
    Step b = add(40, 0, -1, "2");
    b.Apply = [](Model& M) { addPlaceholders(M, kMain, 2); };
    Step c = add(40, 0, 0, "1");
    c.Apply = [alt](Model& M) { addPlaceholders(M, alt, 1); };
    Step d{{"remove", "--scene", "40", "--map", "0", "--actor", "0"},
           "",
           [](Model& M) { removeActors(M, kMain, {0}); },
           nullptr};
    s.Steps = {a, b, c, d, b, c};
    all.push_back(s);
  }
  {
    Sequence s{"plans over several headers", 5, 0, nullptr, {}, nullptr};
    // Objects First, First + 1 and First + 2 are new to their lists.
    auto planStep = [](int First) {
      auto object = [First](int K) {
        char text[8];
        std::snprintf(text, sizeof text, "\"0x%X\"", First + K);
        return std::string(text);
      };
      const std::string plan = R"({"edits": [
          {"add": {"scene": 5, "map": 0, "actors": [{"number": "0x21"}, {"number": "0x22"}]}},
          {"add": {"scene": 5, "map": 0, "header": 0, "objects": [)" +
                               object(0) + R"(]}},
          {"remove": {"scene": 5, "map": 0, "actors": [0]}},
          {"add": {"scene": 5, "map": 0, "header": 1, "objects": [)" +
                               object(1) + ", " + object(2) + R"(]}},
          {"add": {"scene": 5, "map": 0, "actors": [{"number": "0x23"}]}},
          {"add": {"scene": 5, "map": 0, "header": 0, "actors": [{"number": "0x24"}]}},
          {"remove": {"scene": 5, "map": 0, "header": 0, "actors": [0]}}]})";
      return Step{{"apply"},
                  plan,
                  [First](Model& M) {
                    M[kMain].Actors.push_back(numbered(0x21));
                    M[kMain].Actors.push_back(numbered(0x22));
                    M[alternate(0)].Objects.push_back(static_cast<uint16_t>(First));
                    removeActors(M, kMain, {0});
                    M[alternate(1)].Objects.push_back(static_cast<uint16_t>(First + 1));
                    M[alternate(1)].Objects.push_back(static_cast<uint16_t>(First + 2));
                    M[kMain].Actors.push_back(numbered(0x23));
                    M[alternate(0)].Actors.push_back(numbered(0x24));
                    removeActors(M, alternate(0), {0});
                  },
                  nullptr};
    };
    s.Steps = {planStep(0x61), planStep(0x64), planStep(0x67)};
    all.push_back(s);
  }
  return all;
}

TEST(TailRelayout, EachSequenceKeepsTheBoundAndLeavesTheListsItShould) {
  for (const Sequence& s : sequences()) {
    SCOPED_TRACE(s.Name);
    std::vector<uint8_t> image = sample().Image;
    if (s.Prepare) s.Prepare(image);
    Workspace ws(image);
    const WalkedMap first = walkMap(image, s.Scene, s.Map);
    ASSERT_TRUE(first.Ok);
    uint32_t s0 = first.End - first.Start;
    Model model = first.Headers;
    for (size_t k = 0; k < s.Steps.size(); ++k) {
      const Step& step = s.Steps[k];
      SCOPED_TRACE("step " + std::to_string(k));
      const uint32_t before = [&] {
        const WalkedMap m = walkMap(ws.romBytes(), s.Scene, s.Map);
        return m.End - m.Start;
      }();
      if (step.Patch) {
        std::vector<uint8_t> bytes = ws.romBytes();
        step.Patch(bytes);
        ASSERT_TRUE(romgen::saveImage(ws.rom(), bytes));
        step.Apply(model);
        // The change leaves bytes that no command names any more: the
        // sequence of edits starts from here.
        const WalkedMap patched = walkMap(bytes, s.Scene, s.Map);
        s0 = patched.End - patched.Start;
        continue;
      }
      std::vector<std::string> args = step.Args;
      args.insert(args.begin() + 1, ws.rom());
      if (!step.Plan.empty()) {
        testing_support::writeText(ws.file("plan.json"), step.Plan);
        args.push_back(ws.file("plan.json"));
      }
      const auto r = ws.command(args);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      step.Apply(model);

      const WalkedMap now = walkMap(ws.romBytes(), s.Scene, s.Map);
      ASSERT_TRUE(now.Ok);
      const uint32_t size = now.End - now.Start;
      // Over the whole sequence, and over this run alone.
      EXPECT_LE(size, sizeBound(now, s0)) << "size " << size << ", S0 " << s0;
      EXPECT_LE(size, sizeBound(now, before)) << "size " << size << " after a run from " << before;
      EXPECT_EQ(now.Headers, model);
    }
    const WalkedMap last = walkMap(ws.romBytes(), s.Scene, s.Map);
    if (s.Finally) s.Finally(last, s0);
    const auto check = ws.command({"check", ws.rom()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
}

}  // namespace
