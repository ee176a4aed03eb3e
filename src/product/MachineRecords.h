// The records of the command-line program's machine mode, the channel over
// which the window's device-operation child reports to the window.
//
// In machine mode ("tesspack-cli --machine <command> ...") standard output
// carries only records, one per line ("\n"): a tag, a space and a value.
//
//   L <text>   one line of the log (banner, operation lines, DONE or ERROR block)
//   M <n>      the progress maximum
//   P <n>      the progress position
//   U <n>      what one progress step is: n bytes of a transfer, or 0 for
//              something else; sent before its M record (a reader that does
//              not know it just shows no rate)
//   C <n>      regions only: the device's list was read; n R records follow
//   R <text>   one region text of that list
//   E <name>   the external loader that reaches the region of the R record
//              just sent, as the installation's loaders tell it (none sent
//              when none says)
//   N <n>      probes only: the library's probe list was read; n B records follow
//   B <fields> one probe of that list, in the library's order: serial number,
//              firmware version, target voltage and board name, separated by
//              a tab (sent as "\x09"; a tab inside a field becomes a space)
//   S <n>      the last record: the exit status (0 DONE, 1 ERROR, 130 Ctrl-C,
//              143 terminated)
//
// Text values are escaped so that a record is always one line: a backslash
// as "\\", LF as "\n", CR as "\r" and any other byte below 0x20 or 0x7F as
// "\xHH"; everything else (UTF-8 included) is sent as it is.
//
// Standard input carries requests, one per line: "abort" asks the
// operation to stop at its next safe point, as the window's Abort button
// does. Other lines are ignored; the end of standard input counts as
// "abort" (the window that started the child is gone).
#pragma once

#include <string>

namespace tesspack::product {

// One probe of the probe list, as a B record carries it.
struct TProbeRecord {
  std::string SerialNumber;
  std::string FirmwareVersion;
  std::string TargetVoltage;
  std::string Board;

  bool operator==(const TProbeRecord&) const = default;
};

namespace MachineRecord {

constexpr char LogLine = 'L';
constexpr char ProgressMax = 'M';
constexpr char ProgressPosition = 'P';
constexpr char ProgressUnit = 'U';
constexpr char RegionCount = 'C';
constexpr char Region = 'R';
constexpr char RegionLoader = 'E';
constexpr char ProbeCount = 'N';
constexpr char Probe = 'B';
constexpr char Status = 'S';

// The abort request's line on standard input, without its line break.
constexpr const char* AbortRequest = "abort";

std::string Escape(const std::string& Text);
// The inverse of Escape; an unknown or cut escape is kept as it stands.
std::string Unescape(const std::string& Text);

// The value of a B record: the probe's fields joined by tabs in the order
// of TProbeRecord (a tab inside a field becomes a space), and read back; a field a
// value lacks is empty.
std::string EncodeProbe(const TProbeRecord& Fields);
TProbeRecord DecodeProbe(const std::string& Value);

// Tag, space and escaped text, with the final "\n".
std::string Make(char Tag, const std::string& Text);
// Splits a record line (without its "\n") into tag and unescaped value;
// false when the line is no record.
bool Parse(const std::string& Line, char& Tag, std::string& Value);

} // namespace MachineRecord

} // namespace tesspack::product
