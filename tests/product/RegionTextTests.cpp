/*
 * Tests how size and region text is read, and how a byte count is written back as a size.
 * ParseSize reads a signed decimal or hex number, marked by "0x", "0X", "$" or a bare "x", with an
 * optional KB, MB or GB unit in any letter case; blanks are ignored. It returns a result that
 * holds either the bytes or a message quoting the trimmed text. RegionSizeText writes a count in
 * the largest unit that divides it, and each output is fed back through ParseSize. ParseRegion
 * splits "ADDRESS # SIZE" and reads the address as hex before the size; when only the address is
 * asked for, a size that does not read is dropped instead of reported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/Error.h"
#include "product/RegionText.h"

using namespace tesspack::product;

// "x10" reads as hex 16, and a hex number may take a unit: "0x10 KB" is 16 * 1024 = 16384. Blanks
// are dropped even between digits, so "1 2 8" is 128.
TEST(SizeText, ReadsEverySizeForm) {
  const struct {
    const char* Text;
    // The result is signed. "-1 KB" gives -1024, sixteen hex digits wrap into the negative range
    // so all F's read as -1, and INT64_MIN reads in decimal.
    int64_t Bytes;
  } Cases[] = {
      {"256 KB", 262144},
      {"256kb", 262144},
      {"1 GB", 1073741824},
      {"15MB", 15728640},
      {"0x40000", 262144},
      {"0X40000", 262144},
      {"$40000", 262144},
      {"262144", 262144},
      {"0x10 KB", 16384},
      {"1 2 8", 128},
      {"-1 KB", -1024},
      {"2 GB", 2147483648},
      {"\t 64 KB \r", 65536},
      {"x10", 16},
      {"0", 0},
      {"8589934591 GB", INT64_C(8589934591) << 30}, // the largest count of GB that fits
      {"0xFFFFFFFFFFFFFFFF", -1},                   // 16 hex digits read as negative
      {"+5", 5},
      {"-0x10", -16},
      {"0x0000000000000000001", 1}, // leading zeros are not significant
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& C : Cases) {
    // ParseSize returns a result: Ok() tells whether it read, Get() gives the bytes and Message()
    // the failure text.
    const auto Size = ParseSize(C.Text);
    ASSERT_TRUE(Size.Ok()) << C.Text << ": " << Size.Message();
    EXPECT_EQ(Size.Get(), C.Bytes) << C.Text;
  }
}

TEST(SizeText, RefusesWhatIsNoSizeQuotingTheText) {
  const struct {
    const char* Text;
    // The refusals cover a fraction, a unit with no number, empty text, "TB", seventeen hex
    // digits, 2^63 in decimal, a product that overflows (8589934592 * 2^30 = 2^63), trailing text,
    // misplaced signs or prefixes, and region syntax with "#".
    const char* Quoted; // as the message shows it, blanks around it left out
  } Cases[] = {
      {"1.5 MB", "1.5 MB"},
      {"KB", "KB"},
      {"", ""},
      {" ", ""},
      {"0x", "0x"},
      {"12 TB", "12 TB"},
      {"0x10000000000000000", "0x10000000000000000"},
      {"9223372036854775808", "9223372036854775808"},
      {"8589934592 GB", "8589934592 GB"},   // leaves the 64-bit range when multiplied
      {"-8589934593 GB", "-8589934593 GB"}, // the same below
      {"17179869184 MB x", "17179869184 MB x"},
      {" 08100000 # 256 KB\t", "08100000 # 256 KB"},
      {"0x-5", "0x-5"},
      {"0x$5", "0x$5"},
      {"+", "+"},
      {"$", "$"},
      {"--5", "--5"},
      {"5 x", "5 x"},
  };
  // Every refusal uses the same message around the trimmed text, so " " is quoted as an empty
  // string.
  for (const auto& C : Cases)
    EXPECT_EQ(ParseSize(C.Text).Message(),
              std::string("\"") + C.Quoted +
                  "\" is not a valid size (expected whole bytes, KB, MB or GB, for example "
                  "\"15 MB\")")
        << C.Text;
}

// GB is tried first, then MB, then KB, otherwise plain bytes. 1572864 = 1536 * 1024 is no multiple
// of 2^20, so it is written in KB; 1000 and 1023 are no multiple of 1024, so they stay bare; 0
// divides by any unit and becomes "0 GB".
TEST(RegionSizeText, PicksTheLargestUnitThatDividesAndReadsBack) {
  const struct {
    uint64_t Value;
    const char* Text;
  } Cases[] = {
      {0, "0 GB"},         {1000, "1000"},
      {262144, "256 KB"},  {1572864, "1536 KB"},
      {15728640, "15 MB"}, {3221225472, "3 GB"},
      {1023, "1023"},      {1025, "1025"},
      {0xF00000, "15 MB"}, {uint64_t(1) << 42, "4096 GB"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RegionSizeText(C.Value), C.Text) << C.Value;
    // OrRaise returns the value or throws; the cast lets it compare with the unsigned expected
    // value.
    EXPECT_EQ(static_cast<uint64_t>(ParseSize(C.Text).OrRaise()), C.Value) << C.Text;
    // Removing the first blank checks that a form like "256KB" reads the same as "256 KB".
    std::string Joined = C.Text; // without the blank before the unit
    if (Joined.find(' ') != std::string::npos)
      Joined.erase(Joined.find(' '), 1);
    EXPECT_EQ(static_cast<uint64_t>(ParseSize(Joined).OrRaise()), C.Value) << Joined;
  }
}

// The address is hex, with or without "0x" in either case, up to 64 bits with any number of
// leading zeros. A text without "#" still has a size, and that size is 0.
TEST(RegionText, ReadsAddressAndSize) {
  const struct {
    const char* Text;
    uint64_t Address;
    int64_t Size;
  } Cases[] = {
      {"08100000 # 256 KB", 0x08100000, 262144},
      {"90000000", 0x90000000, 0}, // no "#": size 0
      {" \t08100000\t#\t256 KB \t", 0x08100000, 262144},
      {"9010abcd # 1 MB", 0x9010ABCD, 1048576},
      {"0090000000 # 15 MB", 0x90000000, 15728640},
      {"0100000000 # 64 MB", 0x100000000, 67108864},
      {"000000000000000000FF # 0x10 KB", 0xFF, 16384}, // leading zeros are not significant
      {"FFFFFFFFFFFFFFFF # 2 GB", UINT64_MAX, 2147483648},
      // "0x" as datasheets write addresses, in either case
      {"0x08100000 # 256 KB", 0x08100000, 262144},
      {" 0X0090100000 # 15 MB", 0x90100000, 15728640},
      {"0x0100000000", 0x100000000, 0},
  };
  // Valid text gives the same region whichever parts are asked for.
  for (const auto& C : Cases)
    for (TRegionParts Parts : {TRegionParts::Address, TRegionParts::AddressAndSize}) {
      const auto Region = ParseRegion(C.Text, Parts);
      ASSERT_TRUE(Region.Ok()) << C.Text << ": " << Region.Message();
      EXPECT_TRUE(Region.Get().HasAddress());
      EXPECT_EQ(Region.Get().Address(), C.Address) << C.Text;
      EXPECT_TRUE(Region.Get().HasSize()) << C.Text;
      EXPECT_EQ(Region.Get().Size(), C.Size) << C.Text;
    }
}

TEST(RegionText, NamesThePartThatDoesNotRead) {
  const struct {
    const char* Text;
    // When AddressError is null, the address reads and only the size fails. Addresses refuse a "$"
    // prefix, a sign, blanks between digits, "0x" alone and seventeen hex digits.
    const char* AddressError; // nullptr: the address reads
    const char* SizeError;
  } Cases[] = {
      // The "#" forgotten: the whole text is taken for the address.
      {"0090100000 15 MB",
       "Region \"0090100000 15 MB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"", "Region \"\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"", nullptr},
      {"   # 1 KB",
       "Region \"# 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"", nullptr},
      {"-5 # 1 KB",
       "Region \"-5 # 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"0x # 1 KB",
       "Region \"0x # 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"$08100000 # 1 KB",
       "Region \"$08100000 # 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"08 10 # 1 KB",
       "Region \"08 10 # 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"10000000000000000 # 1 KB",
       "Region \"10000000000000000 # 1 KB\": expected ADDRESS # SIZE, for example \"0090100000 "
       "# 15 MB\"",
       nullptr},
      // Both parts wrong: the address is named.
      {"9010000g # 1.5 MB",
       "Region \"9010000g # 1.5 MB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"",
       nullptr},
      {"08100000 # 256 KB # x", nullptr,
       "Region \"08100000 # 256 KB # x\": \"256 KB # x\" is not a valid size (expected whole "
       "bytes, KB, MB or GB, for example \"15 MB\")"},
      {"08100000 # 1.5 MB", nullptr,
       "Region \"08100000 # 1.5 MB\": \"1.5 MB\" is not a valid size (expected whole bytes, KB, "
       "MB or GB, for example \"15 MB\")"},
      {"08100000 #", nullptr,
       "Region \"08100000 #\": \"\" is not a valid size (expected whole bytes, KB, MB or GB, for "
       "example \"15 MB\")"},
      {"08100000 #  \t ", nullptr,
       "Region \"08100000 #\": \"\" is not a valid size (expected whole bytes, KB, MB or GB, for "
       "example \"15 MB\")"},
  };
  for (const auto& C : Cases) {
    // The address is read first: its message wins over the size's.
    const auto Whole = ParseRegion(C.Text, TRegionParts::AddressAndSize);
    EXPECT_FALSE(Whole.Ok()) << C.Text;
    // A size failure is ParseSize's message with 'Region "<trimmed text>": ' in front. It quotes
    // everything after the first "#", so a second "#" stays in the size part, as in "256 KB # x".
    EXPECT_EQ(Whole.Message(), C.AddressError ? C.AddressError : C.SizeError) << C.Text;
    // Download reads the address alone: a size that does not read leaves
    // the region without one.
    const auto Address = ParseRegion(C.Text, TRegionParts::Address);
    // When the address fails, the address-only parse fails with the same message.
    if (C.AddressError) {
      EXPECT_EQ(Address.Message(), C.AddressError) << C.Text;
      continue;
    }
    ASSERT_TRUE(Address.Ok()) << C.Text << ": " << Address.Message();
    // Every case whose size alone fails has the address 08100000.
    EXPECT_EQ(Address.Get().Address(), 0x08100000u) << C.Text;
    EXPECT_FALSE(Address.Get().HasSize()) << C.Text;
    EXPECT_EQ(Address.Get().Size(), 0) << C.Text;
    // Calling OrRaise on the failed whole-region result throws EError.
    EXPECT_THROW(Whole.OrRaise(), tesspack::common::EError) << C.Text;
  }
}
