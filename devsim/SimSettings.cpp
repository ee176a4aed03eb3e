/*
 * Reads the simulator's INI text into a case-insensitive table and turns it into TSimSettings.
 * Parse stores each section as a value map plus the order in which keys first appeared; Has, Get
 * and Keys lower-case their arguments before looking up. FromIni starts from the defaults declared
 * in TSimSettings and overrides a field only when its key is present and valid; bad values are
 * reported through Complain and the default is kept. Load reads the whole file if it can and
 * anchors relative paths at the file's own folder.
 */
#include "SimSettings.h"
#include "SimText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// A ';' starts a comment only at the start of a line or after a space or tab, so "a=b;c" keeps
// ";c" while "a=b ;c" becomes "a=b". A UTF-8 byte order mark is stripped from any line that begins
// with one after trimming.
void TSimIni::Parse(const std::string& Text) {
  std::istringstream In(Text);
  std::string Line;
  std::string Section;
  while (std::getline(In, Line)) {
    for (size_t I = 0; I < Line.size(); ++I) {
      if (Line[I] == ';' && (I == 0 || Line[I - 1] == ' ' || Line[I - 1] == '\t')) {
        Line.resize(I);
        break;
      }
    }
    Line = SimTrim(Line);
    if (Line.size() >= 3 && Line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      Line = SimTrim(Line.substr(3));
    if (Line.empty())
      continue;
    // A header's name is trimmed and lower-cased. Keys that come before any header go into a
    // nameless section.
    if (Line.front() == '[' && Line.back() == ']') {
      Section = SimLower(SimTrim(Line.substr(1, Line.size() - 2)));
      FSections[Section];
      continue;
    }
    // Lines without '=' are skipped. The split is at the first '=', so values may contain '='.
    // With a duplicate key the last value wins, but the key keeps its first place in Order.
    size_t Eq = Line.find('=');
    if (Eq == std::string::npos)
      continue;
    std::string Key = SimLower(SimTrim(Line.substr(0, Eq)));
    TSection& S = FSections[Section];
    if (S.Values.find(Key) == S.Values.end())
      S.Order.push_back(Key);
    S.Values[Key] = SimTrim(Line.substr(Eq + 1));
  }
}

bool TSimIni::Has(const std::string& Section, const std::string& Key) const {
  auto S = FSections.find(SimLower(Section));
  return S != FSections.end() && S->second.Values.count(SimLower(Key)) != 0;
}

std::string TSimIni::Get(const std::string& Section, const std::string& Key,
                         const std::string& Default) const {
  auto S = FSections.find(SimLower(Section));
  if (S == FSections.end())
    return Default;
  auto V = S->second.Values.find(SimLower(Key));
  return V == S->second.Values.end() ? Default : V->second;
}

std::vector<std::string> TSimIni::Keys(const std::string& Section) const {
  auto S = FSections.find(SimLower(Section));
  return S == FSections.end() ? std::vector<std::string>{} : S->second.Order;
}

namespace {

void Complain(const std::string& Section, const std::string& Key, const std::string& Value) {
  std::fprintf(stderr, "devsim: ignoring bad setting [%s] %s=%s\n", Section.c_str(), Key.c_str(),
               Value.c_str());
}

// Reads an integer key into Value when present and valid, within [Min, Max].
template <typename T>
void ReadInt(const TSimIni& Ini, const char* Section, const char* Key, T& Value, int64_t Min,
             int64_t Max) {
  // An empty or absent value leaves Value untouched; an unparsable or out-of-range one is
  // reported. Min and Max must fit in T for the cast to preserve the number.
  std::string Text = Ini.Get(Section, Key);
  if (Text.empty())
    return;
  int64_t N = 0;
  if (SimParseNumber(Text, N) && N >= Min && N <= Max)
    Value = static_cast<T>(N);
  else
    Complain(Section, Key, Text);
}

// Reads only [Simulator] keys. The whole text must parse as a number of zero or more: "2.5e5" is
// accepted, while "250k" is rejected because parsing stops after three characters. Exceptions from
// stod (no digits, out of range) are reported the same way.
void ReadDouble(const TSimIni& Ini, const char* Key, double& Value) {
  std::string Text = Ini.Get("Simulator", Key);
  if (Text.empty())
    return;
  try {
    size_t Used = 0;
    double D = std::stod(Text, &Used);
    if (Used == Text.size() && D >= 0) {
      Value = D;
      return;
    }
  } catch (...) {
  }
  Complain("Simulator", Key, Text);
}

// Comma-separated words into Words; the missing ones are left as they are.
bool ReadWords(const std::string& Text, uint32_t* Words, size_t Count) {
  // Fewer parts than Count leave the remaining words as they were, and more parts fail. Words may
  // already be partly written when a later part fails, so callers pass scratch arrays.
  std::vector<std::string> Parts = SimSplit(Text, ',');
  if (Parts.size() > Count)
    return false;
  for (size_t I = 0; I < Parts.size(); ++I) {
    int64_t N = 0;
    if (!SimParseNumber(Parts[I], N) || N < 0 || N > 0xFFFFFFFFll)
      return false;
    Words[I] = static_cast<uint32_t>(N);
  }
  return true;
}

// The FailN keys of a section: "export:call:status" each.
void ReadFaults(const TSimIni& Ini, const std::string& Section, std::vector<TSimFault>& Faults) {
  // Keys are lower case, so "Fail1" matches the "fail" prefix. Example: "write:2:-4" gives export
  // "write", call 2 and status -4. Call 0, a missing field or a status outside 32 bits is
  // reported.
  for (const std::string& Key : Ini.Keys(Section)) {
    std::string Value = Ini.Get(Section, Key);
    if (Key.compare(0, 4, "fail") != 0 || Value.empty())
      continue;
    std::vector<std::string> Parts = SimSplit(Value, ':');
    int64_t Call = 0, Status = 0;
    if (Parts.size() == 3 && !Parts[0].empty() && SimParseNumber(Parts[1], Call) && Call >= 1 &&
        Call <= 0xFFFFFFFFll && SimParseNumber(Parts[2], Status) && Status >= INT32_MIN &&
        Status <= INT32_MAX) {
      Faults.push_back({Parts[0], static_cast<uint32_t>(Call), static_cast<int32_t>(Status)});
    } else {
      Complain(Section, Key, Value);
    }
  }
}

// An empty path stays empty, which means off for the trace and statistics files. Absolute paths
// are only normalised; relative ones are joined to Folder, so with /opt/sim/bin the value ../state
// becomes /opt/sim/state.
std::string Anchor(const std::string& Folder, const std::string& Path) {
  if (Path.empty())
    return Path;
  std::filesystem::path P = SimPath(Path);
  if (P.is_absolute())
    return SimPathText(P.lexically_normal());
  return SimPathText((SimPath(Folder) / P).lexically_normal());
}

} // namespace

TSimSettings TSimSettings::FromIni(const TSimIni& Ini, const std::string& IniFolder) {
  TSimSettings S;
  S.IniFolder = IniFolder;
  std::string State = Ini.Get("Simulator", "StateFolder");
  S.StateFolder = Anchor(IniFolder, State.empty() ? "../state" : State);
  S.TraceFile = Anchor(IniFolder, Ini.Get("Simulator", "TraceFile"));
  S.StatsFile = Anchor(IniFolder, Ini.Get("Simulator", "StatsFile"));

  // Compared lower-cased. An empty value keeps Current, and any value other than old or current is
  // reported.
  std::string Release = SimLower(Ini.Get("Simulator", "Release"));
  if (Release == "old")
    S.Release = TSimRelease::Old;
  else if (Release != "current" && !Release.empty())
    Complain("Simulator", "Release", Release);

  std::string Writes = SimLower(Ini.Get("Simulator", "LargeFlashWrites"));
  if (Writes == "replace")
    S.LargeFlashReplaces = true;
  else if (Writes != "and" && !Writes.empty())
    Complain("Simulator", "LargeFlashWrites", Writes);

  std::string Profile = SimLower(Ini.Get("Simulator", "Profile"));
  if (Profile == "realistic")
    S.Link.Sleep = true;
  else if (Profile != "instant" && !Profile.empty())
    Complain("Simulator", "Profile", Profile);
  ReadDouble(Ini, "ReadBytesPerSecond", S.Link.ReadBytesPerSecond);
  ReadDouble(Ini, "WriteBytesPerSecond", S.Link.WriteBytesPerSecond);
  ReadDouble(Ini, "CallLatencyUs", S.Link.CallLatencyUs);
  ReadDouble(Ini, "EraseUsPer4K", S.Link.EraseUsPer4K);
  ReadDouble(Ini, "ProgramUsPer4K", S.Link.ProgramUsPer4K);

  // Without a Count key there is one probe; 0 to 64 are accepted. Each probe reads its own
  // [ProbeN] section, numbered from 0.
  int Count = 1;
  ReadInt(Ini, "Probes", "Count", Count, 0, 64);
  for (int I = 0; I < Count; ++I) {
    TSimProbe P;
    char Section[16];
    std::snprintf(Section, sizeof Section, "Probe%d", I);
    char Serial[40];
    // Default serials differ only in their last two hex digits, 0x43 + I, so probe 0 ends in 43
    // and probe 1 in 44.
    std::snprintf(Serial, sizeof Serial, "0670FF36384257%02X", 0x43 + I);
    P.SerialNumber = Ini.Get(Section, "SerialNumber");
    if (P.SerialNumber.empty())
      P.SerialNumber = Serial;
    P.FirmwareVersion = Ini.Get(Section, "FirmwareVersion", "V3J7M2");
    P.TargetVoltage = Ini.Get(Section, "TargetVoltage", "3.28");
    P.Board = Ini.Get(Section, "Board", "Tessera");
    ReadInt(Ini, Section, "Frequency", P.Frequency, INT32_MIN, INT32_MAX);
    // Probes after the first get a subfolder named by their serial, so two probes given the same
    // serial share one set of memory files.
    P.StateFolder =
        I == 0 ? S.StateFolder : SimPathText(SimPath(S.StateFolder) / SimPath(P.SerialNumber));
    ReadFaults(Ini, Section, P.Faults);
    S.Probes.push_back(P);
  }

  ReadInt(Ini, "Boot", "ResetVector", S.Boot.ResetVector, 0, 0xFFFFFFFFll);
  // -1 is allowed: it stands for no configuration record.
  ReadInt(Ini, "Boot", "ConfigVersion", S.Boot.ConfigVersion, -1, 255);
  ReadInt(Ini, "Boot", "LegacyRegionAddress", S.Boot.LegacyRegionAddress, 0, 0xFFFFFFFFll);
  // Keys Region1 to Region4 fill indices 0 to 3. The split count check demands exactly two words,
  // because ReadWords alone would accept one.
  for (int I = 0; I < 4; ++I) {
    char Key[16];
    std::snprintf(Key, sizeof Key, "Region%d", I + 1);
    std::string Text = Ini.Get("Boot", Key);
    if (Text.empty())
      continue;
    uint32_t W[2] = {0, 0};
    if (SimSplit(Text, ',').size() == 2 && ReadWords(Text, W, 2)) {
      S.Boot.Regions[I][0] = W[0];
      S.Boot.Regions[I][1] = W[1];
    } else {
      Complain("Boot", Key, Text);
    }
  }

  std::string Debug = Ini.Get("Ram", "Debug");
  if (!Debug.empty()) {
    // W starts at zero and all eight words are copied, so a short list clears the rest: Debug=5
    // gives {5, 0, ...} and replaces the default second word too.
    uint32_t W[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (ReadWords(Debug, W, 8))
      std::copy(W, W + 8, S.Debug);
    else
      Complain("Ram", "Debug", Debug);
  }

  S.RefuseLoader = Ini.Get("Faults", "RefuseLoader");
  S.PrintToStdout = Ini.Get("Faults", "PrintToStdout");
  ReadFaults(Ini, "Faults", S.Faults);
  return S;
}

// Binary mode keeps any '\r' in the text, and SimTrim removes it from each line. A file that
// cannot be opened parses as empty text, which gives every default.
TSimSettings TSimSettings::Load(const std::string& IniPath) {
  TSimIni Ini;
  std::ifstream In(SimPath(IniPath), std::ios::binary);
  if (In) {
    std::ostringstream Text;
    Text << In.rdbuf();
    Ini.Parse(Text.str());
  }
  return FromIni(Ini, SimPathText(SimPath(IniPath).parent_path()));
}
