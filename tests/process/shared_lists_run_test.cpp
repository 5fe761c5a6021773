// Headers that share an actor or object list: an edit of one header gives it
// a new list and must leave the old list's bytes alone while another header
// of the map still reads them, in the dialogue, the positional command line
// and the subcommands alike. The other headers' lists must read the same
// after the edit, and the ROM must still check clean.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::Workspace;
using Json = nlohmann::json;
using romgen::MapHeaderSpec;

// Three headers of map 0 of scene 5 (0 the main header, 1 and 2 its
// alternates), each with its own lists unless a case shares them.
romgen::RomSpec threeHeaders(const std::function<void(std::vector<MapHeaderSpec*>&)>& Share) {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  romgen::MapSpec map;
  map.Main.Actors = {romgen::makeActor(0x10, 1, 1), romgen::makeActor(0x11, 2, 2), romgen::makeActor(0x12, 3, 3),
                     romgen::makeActor(0x13, 4, 4)};
  map.Main.Objects = {0x0003, 0x0010, 0x0011};
  MapHeaderSpec first;
  first.Actors = {romgen::makeActor(0x20, 5, 5), romgen::makeActor(0x21, 6, 6)};
  first.Objects = {0x0020, 0x0021};
  MapHeaderSpec second;
  second.Actors = {romgen::makeActor(0x30, 7, 7)};
  second.Objects = {0x0030};
  map.Alternates = {first, second};
  std::vector<MapHeaderSpec*> headers{&map.Main, &map.Alternates[0], &map.Alternates[1]};
  Share(headers);
  scene.Maps = {map, map};
  plan.Scenes[5] = scene;
  plan.FreeTail = 0x20000;
  return plan;
}

// A header's actors as info gives them, without the hexadecimal strings
// that only repeat the numbers.
Json actorsOf(const Json& info) {
  Json actors = info.value("actors", Json());
  for (size_t k = 0; actors.is_array() && k < actors.size(); ++k) {
    actors[k].erase("number_hex");
    actors[k].erase("variable_hex");
  }
  return actors;
}

// Every header's lists as info reads them (-1 the main header).
std::vector<Json> headerLists(const Workspace& Ws) {
  std::vector<Json> lists;
  for (const char* header : {"-1", "0", "1"}) {
    const auto r = Ws.command({"info", Ws.rom(), "5", "0", "--header", header, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json info = Json::parse(r.out, nullptr, false);
    lists.push_back(Json{{"actors", actorsOf(info)}, {"objects", info.value("objects", Json())}});
  }
  return lists;
}

struct FrontEnd {
  const char* name;
  // Runs the edit of header Header (-1 main), adding one actor or one object
  // (0x77), with the file table fixed.
  std::function<testing_support::ProcessResult(const Workspace&, int, bool)> run;
};

const std::vector<FrontEnd> kFrontEnds = {
    {"the positional command line",
     [](const Workspace& Ws, int Header, bool Actors) {
       return Ws.command(
           {"-r", Ws.rom(), "-s", "5", "-m", "0", "-h", std::to_string(Header), Actors ? "-A" : "-O", "1", "-f"},
           Actors ? "" : "77\n");
     }},
    {"the dialogue",
     [](const Workspace& Ws, int Header, bool Actors) {
       return Ws.talk(std::string("n\n") + (Actors ? "1" : "2") + "\n" + Ws.rom() + "\n5\n0\ny\n" +
                      std::to_string(Header) + "\n1\n" + (Actors ? "" : "77\n") + "n\ny\n");
     }},
    {"add",
     [](const Workspace& Ws, int Header, bool Actors) {
       std::vector<std::string> args{"add", Ws.rom(), "--scene", "5", "--map", "0", "--header", std::to_string(Header)};
       if (Actors) {
         args.insert(args.end(), {"--actors", "1"});
       } else {
         args.insert(args.end(), {"--object", "77"});
       }
       args.push_back("--fix-file-table");
       return Ws.command(args);
     }},
};

struct Case {
  const char* name;
  std::function<void(std::vector<MapHeaderSpec*>&)> share;
  int edited;  // -1 the main header, 0 and 1 its alternates
  bool actors;
};

TEST(SharedLists, AnEditKeepsTheListsOtherHeadersUse) {
  const std::vector<Case> cases = {
      {"an alternate header uses the main header's actors",
       [](std::vector<MapHeaderSpec*>& H) {
         H[1]->Actors.clear();
         H[1]->ShareActors.Header = 0;
       },
       0, true},
      {"the main header's edit keeps the actors an alternate header uses",
       [](std::vector<MapHeaderSpec*>& H) {
         H[1]->Actors.clear();
         H[1]->ShareActors.Header = 0;
       },
       -1, true},
      {"two alternate headers share their actors",
       [](std::vector<MapHeaderSpec*>& H) {
         H[2]->Actors.clear();
         H[2]->ShareActors.Header = 1;
       },
       0, true},
      {"an alternate header uses only part of the main header's actors",
       [](std::vector<MapHeaderSpec*>& H) {
         H[2]->Actors.clear();
         H[2]->ShareActors = {0, 2, 1};
       },
       -1, true},
      {"the main header shares its objects with an alternate header",
       [](std::vector<MapHeaderSpec*>& H) {
         H[2]->Objects.clear();
         H[2]->ShareObjects.Header = 0;
       },
       1, false},
      {"two alternate headers share objects, one of them in part",
       [](std::vector<MapHeaderSpec*>& H) {
         H[2]->Objects.clear();
         H[2]->ShareObjects = {1, 1, 1};
       },
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const romgen::Rom rom = romgen::build(threeHeaders(c.share));
    for (const FrontEnd& front : kFrontEnds) {
      SCOPED_TRACE(front.name);
      Workspace ws(rom.Image);
      const std::vector<Json> before = headerLists(ws);
      const auto r = front.run(ws, c.edited, c.actors);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      const std::vector<Json> after = headerLists(ws);
      for (size_t h = 0; h < before.size(); ++h) {
        if (static_cast<int>(h) - 1 == c.edited) {
          EXPECT_NE(after[h], before[h]) << "the edited header did not change";
          continue;
        }
        EXPECT_EQ(after[h], before[h]) << "header " << static_cast<int>(h) - 1 << " changed";
      }
      const auto check = ws.command({"check", ws.rom()});
      EXPECT_EQ(check.exitCode, 0) << check.out;
    }
  }
}

// The case as a user first met it, on the demo's sample: alternate header 0
// of map 0 of scene 5 pointed at the main header's four actors.
TEST(SharedLists, TheMainHeadersActorsSurviveAnEditOfAnAlternateHeaderOnTheSample) {
  romgen::Rom sample = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& map = sample.Scenes.at(5).Maps.at(0);
  romgen::putCommand(sample.Image, map.Start + 0x28, CMD_ACTOR_LIST, 4, 0x03000050);
  for (const FrontEnd& front : kFrontEnds) {
    SCOPED_TRACE(front.name);
    Workspace ws(sample.Image);
    const std::vector<Json> before = headerLists(ws);
    ASSERT_EQ(before[0]["actors"], before[1]["actors"]) << "the alternate header does not share the main list";
    const auto r = front.run(ws, 0, true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<Json> after = headerLists(ws);
    EXPECT_EQ(after[0], before[0]) << "the main header's actors changed";
    EXPECT_EQ(after[1]["actors"].size(), before[1]["actors"].size() + 1);
    EXPECT_EQ(ws.command({"check", ws.rom()}).exitCode, 0);
  }
}

// The sample's own shared lists: in map 0 of scene 40 alternate header 0
// reads the main header's whole actor list, in map 1 the last two entries of
// its object list. The rules hold on them: a shared list is copied for the
// edited header and the old one kept (the map then moves), every sharing
// header is edited in place with --all-sharing-headers when the whole list
// is shared and refused when only a part is, and a list nobody shares is
// rewritten in place.
TEST(SharedLists, TheSamplesSharedListsFollowTheRules) {
  const romgen::Rom& rom = e2e::sample();
  struct SampleCase {
    const char* Name;
    std::vector<std::string> Args;  // after the subcommand and the ROM
    int Status;
    bool InPlace;
    // What the edit makes of the lists of the main header (0) and of
    // alternate header 0 (1).
    std::function<void(std::vector<Json>&)> Change;
  };
  const std::vector<SampleCase> cases = {
      {"a change of the main header's shared actor is made on a copy",
       {"set", "--scene", "40", "--map", "0", "--actor", "0", "--variable", "9"},
       0,
       false,
       [](std::vector<Json>& L) { L[0]["actors"][0]["variable"] = 9; }},
      {"the same change for every sharing header, in place",
       {"set", "--scene", "40", "--map", "0", "--actor", "0", "--variable", "9", "--all-sharing-headers"},
       0,
       true,
       [](std::vector<Json>& L) { L[0]["actors"][0]["variable"] = L[1]["actors"][0]["variable"] = 9; }},
      {"an actor removed from the alternate header's shared list",
       {"remove", "--scene", "40", "--map", "0", "--header", "0", "--actor", "0"},
       0,
       false,
       [](std::vector<Json>& L) { L[1]["actors"] = Json::array(); }},
      {"an object the alternate header reads removed from the main header",
       {"remove", "--scene", "40", "--map", "1", "--object", "6"},
       0,
       false,
       [](std::vector<Json>& L) {
         L[0]["objects"] = Json::array({5, 7});
       }},
      {"an object the alternate header does not read, from bytes it reads",
       {"remove", "--scene", "40", "--map", "1", "--object", "5"},
       0,
       false,
       [](std::vector<Json>& L) {
         L[0]["objects"] = Json::array({6, 7});
       }},
      {"an object removed from the alternate header's part",
       {"remove", "--scene", "40", "--map", "1", "--header", "0", "--object", "7"},
       0,
       false,
       [](std::vector<Json>& L) { L[1]["objects"] = Json::array({6}); }},
      {"a part shared is no list for every sharing header",
       {"remove", "--scene", "40", "--map", "1", "--object", "6", "--all-sharing-headers"},
       1,
       false,
       [](std::vector<Json>&) {}},
      {"the map's actor list nobody shares is rewritten in place",
       {"set", "--scene", "40", "--map", "1", "--actor", "0", "--variable", "9"},
       0,
       true,
       [](std::vector<Json>& L) { L[0]["actors"][0]["variable"] = 9; }},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    const std::string map = c.Args[4];
    const auto lists = [&] {
      std::vector<Json> all;
      for (const char* header : {"-1", "0"}) {
        const auto r = ws.command({"info", ws.rom(), "40", map, "--header", header, "--json"});
        const Json info = Json::parse(r.out, nullptr, false);
        all.push_back(Json{{"actors", actorsOf(info)}, {"objects", info.value("objects", Json())}});
      }
      return all;
    };
    std::vector<Json> expected = lists();
    ASSERT_EQ(map == "0" ? expected[0]["actors"] : expected[0]["objects"].back(),
              map == "0" ? expected[1]["actors"] : expected[1]["objects"].back())
        << "the sample's alternate header does not share the list";
    c.Change(expected);
    std::vector<std::string> args{c.Args[0], ws.rom()};
    args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
    args.push_back("--json");
    const auto r = ws.command(args);
    ASSERT_EQ(r.exitCode, c.Status) << r.out << r.err;
    EXPECT_EQ(lists(), expected);
    if (c.Status != 0) {
      EXPECT_TRUE(ws.romBytes() == rom.Image) << "a refusal changed the ROM";
      continue;
    }
    const Json done = Json::parse(r.out, nullptr, false);
    EXPECT_EQ(done.value("in_place", !c.InPlace), c.InPlace);
    EXPECT_EQ(done.value("placed_by", Json()).is_null(), c.InPlace) << "a map that moved names its rule";
    EXPECT_EQ(ws.romBytes().size(), rom.Image.size()) << "the image grew";
    const auto check = ws.command({"check", ws.rom()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
}

// Nothing was freed inside the map when the old list was kept: the notes
// record says so by leaving out the line that would say it was.
TEST(SharedLists, TheNotesRecordFreesNothingInTheMapWhenTheListWasKept) {
  const auto shareMain = [](std::vector<MapHeaderSpec*>& H) {
    H[1]->Actors.clear();
    H[1]->ShareActors.Header = 0;
  };
  const romgen::Rom rom = romgen::build(threeHeaders(shareMain));
  Workspace ws(rom.Image);
  ASSERT_EQ(kFrontEnds[0].run(ws, 0, true).exitCode, 0);
  const std::string kept = testing_support::readText(ws.file("Scene5_Map0.dat"));
  EXPECT_EQ(kept.find("in the map file"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Header Offset in Map : 0x"), std::string::npos) << kept;

  // The same edit of a header whose list no other header uses frees it.
  ASSERT_EQ(kFrontEnds[0].run(ws, 1, true).exitCode, 0);
  const std::string freed = testing_support::readText(ws.file("Scene5_Map0.dat"));
  EXPECT_NE(freed.find("bytes of space in the map file at 0x"), std::string::npos) << freed;
}

}  // namespace

namespace {

// remove and set on a list that another header shares: without consent the
// edited header gets its own copy and the others read what they read;
// with --all-sharing-headers every header that names the whole list sees
// the edit, in place; a header that names only part of it refuses that.
TEST(SharedLists, RemoveAndSetCopyASharedListOrEditItForEveryHeader) {
  const auto shareMainActors = [](std::vector<MapHeaderSpec*>& H) {
    H[1]->Actors.clear();
    H[1]->ShareActors.Header = 0;
  };
  const auto sharePartOfMainActors = [](std::vector<MapHeaderSpec*>& H) {
    H[2]->Actors.clear();
    H[2]->ShareActors = {0, 1, 2};
  };
  const auto shareObjects = [](std::vector<MapHeaderSpec*>& H) {
    H[2]->Objects.clear();
    H[2]->ShareObjects.Header = 1;
  };
  const struct {
    const char* Name;
    std::function<void(std::vector<MapHeaderSpec*>&)> Share;
    std::vector<std::string> Args;  // the subcommand, then what follows the place
    int Status;
    std::vector<int> Changed;  // the headers (-1 main) whose lists change
  } cases[] = {
      {"set copies the main header's shared actors",
       shareMainActors,
       {"set", "--header", "-1", "--actor", "1", "--number", "77"},
       0,
       {-1}},
      {"remove copies the alternate header's view of them",
       shareMainActors,
       {"remove", "--header", "0", "--actor", "3"},
       0,
       {0}},
      {"set with consent changes both",
       shareMainActors,
       {"set", "--header", "0", "--actor", "1", "--number", "77", "--all-sharing-headers"},
       0,
       {-1, 0}},
      {"remove with consent changes both",
       shareMainActors,
       {"remove", "--header", "-1", "--actor", "0", "--all-sharing-headers"},
       0,
       {-1, 0}},
      {"a header naming part of the list refuses consent",
       sharePartOfMainActors,
       {"remove", "--header", "-1", "--actor", "0", "--all-sharing-headers"},
       1,
       {}},
      {"remove of shared objects with consent",
       shareObjects,
       {"remove", "--header", "1", "--object", "20", "--all-sharing-headers"},
       0,
       {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const romgen::Rom rom = romgen::build(threeHeaders(c.Share));
    Workspace ws(rom.Image);
    const std::vector<Json> before = headerLists(ws);
    const bool objects = std::find(c.Args.begin(), c.Args.end(), "--object") != c.Args.end();
    std::vector<std::string> args{c.Args.front(), ws.rom(), "--scene", "5", "--map", "0"};
    args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
    const auto r = ws.command(args);
    ASSERT_EQ(r.exitCode, c.Status) << r.err;
    if (c.Status != 0) {
      EXPECT_NE(r.err.find("is only partly shared with alternate header 1 (file offset 0x"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(": --all-sharing-headers needs the whole list shared"), std::string::npos) << r.err;
      EXPECT_TRUE(ws.romBytes() == rom.Image);
      continue;
    }
    const std::vector<Json> after = headerLists(ws);
    for (int h = -1; h <= 1; ++h) {
      const bool changed = std::find(c.Changed.begin(), c.Changed.end(), h) != c.Changed.end();
      EXPECT_EQ(after[static_cast<size_t>(h + 1)] != before[static_cast<size_t>(h + 1)], changed) << "header " << h;
    }
    if (c.Changed.size() == 2) {
      const char* kind = objects ? "objects" : "actors";
      EXPECT_EQ(after[static_cast<size_t>(c.Changed[0] + 1)][kind], after[static_cast<size_t>(c.Changed[1] + 1)][kind]);
    }
    const auto check = ws.command({"check", ws.rom()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
}

}  // namespace
