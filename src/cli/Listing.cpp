/*
 * Prints an image's directory by reading its header, then walking the entries until none is left,
 * logging each entry's table line and its segment lines, then the file count.
 */
#include "Listing.h"

#include "Common.h"
#include "ImageReader.h"
#include "Stream.h"
#include "TqxListing.h"

void ListImage(TOperationHost& Host, const std::string& ImageFile) {
  TFileStream Image(ImageFile, TFileOpenMode::Read);
  TDirectoryInfo Info;
  ReadDirectory(Image, nullptr, nullptr, Info);

  uint64_t EntryStart = 0;
  TDirectoryEntry Entry;
  int Count = 0;
  while (ReadDirectoryEntry(Image, EntryStart, Entry)) {
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
    for (const std::string& Line :
         TqxListingLines(Image, Entry.Name, Entry.DataStart, Entry.Header.DataSize))
      Host.Log(Line);
    // Each entry's EntrySize is the step to the start of the next.
    EntryStart += Entry.Header.EntrySize;
    ++Count;
  }
  Host.Log("");
  Host.Log(Format("%d file(s)", Count));
}
