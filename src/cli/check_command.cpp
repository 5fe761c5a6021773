#include "check_command.h"

#include <vector>

#include "rom_check.h"
#include "subcommand_output.h"

int runCheck(const CheckRequest& request, std::string& out) {
  return withEdit(request.Rom, "", false, [&](EditContext& context) {
    std::vector<Finding> findings;
    {
      CapturedOutput stages;
      const EditOutcome opened = openRom(context);
      if (opened != EditOutcome::Ok) return reportRefusal(context, opened, stages);
      findings = checkRom(context.Image);
    }
    if (request.AsJson) {
      Json json;
      json["clean"] = findings.empty();
      json["findings"] = Json::array();
      for (const Finding& f : findings) {
        json["findings"].push_back(
            Json{{"kind", findingKindName(f.Kind)}, {"offset", f.Offset}, {"message", f.Text}});
      }
      out = dumpJson(json);
    } else {
      std::string text;
      for (const Finding& f : findings) text += std::string(findingKindName(f.Kind)) + ": " + f.Text + "\n";
      if (findings.empty()) text = "clean: no findings\n";
      out = text;
    }
    return findings.empty() ? kExitSuccess : kExitRefused;
  });
}
