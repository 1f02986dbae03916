/*
 * Tests the CSV reader TCsvData and the writer TCsvWriter. They cover how quotes, separators and
 * line ends split text into rows and fields, when the first row counts as a header, how byte-order
 * marks and the ANSI code page decide the decoding, and how file loads fail and where the size
 * limit lies. A failed load must leave the table that was loaded before. Most parse checks load
 * text with LoadFromText or LoadFromFile and compare counts and cells through ExpectTable. Cases
 * that depend on the user's regional settings or the active code page skip themselves when the
 * machine does not match.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/uExcept.h"
#include "base/uUnicode.h"
#include "engine/uCsv.h"
#include "engine/uCsvWriter.h"
#include "store/uWinFile.h"
#include "i18n/uTranslator.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using namespace std::string_literals;
using TTable = std::vector<std::vector<std::string>>;

// The counts agree with the rows, and Cell reads what the rows hold.
void ExpectTable(const TCsvData& ACsv, const TTable& AExpected) {
  // Width is the longest expected row because ColCount reports the widest row, not the first:
  // {{"a","b","c"},{"d"}} must give 3.
  size_t Width = 0;
  for (const auto& Row : AExpected) Width = std::max(Width, Row.size());
  EXPECT_EQ(ACsv.RowCount(), static_cast<int>(AExpected.size()));
  EXPECT_EQ(ACsv.ColCount(), static_cast<int>(Width));
  for (size_t R = 0; R < AExpected.size(); ++R) {
    // FieldCount per row tells a row of one empty field apart from a shorter ragged row; the
    // streamed index names the failing row.
    EXPECT_EQ(ACsv.FieldCount(static_cast<int>(R)), static_cast<int>(AExpected[R].size())) << R;
    for (size_t C = 0; C < AExpected[R].size(); ++C)
      EXPECT_EQ(ACsv.Cell(static_cast<int>(R), static_cast<int>(C)), AExpected[R][C]) << R << "," << C;
  }
}

// ACount rows of one empty field, then one row holding ALast.
TTable EmptyRowsThen(size_t ACount, const std::string& ALast) {
  // Each of the ACount rows is {""} because an empty line parses as one empty field, not as a row
  // of zero fields.
  TTable Table(ACount, std::vector<std::string>{""});
  Table.push_back({ALast});
  return Table;
}

// Expected interface texts switch on this, so the same tests pass under either translation.
bool IsZh() { return LocaleCode() == "zh"; }

// --- Parsing ---------------------------------------------------------------

TEST(CsvParse, Rules) {
  struct TCase {
    const char* Name;
    std::string Text;
    TTable Rows;
  };
  // A quote opens a quoted field only as a field's very first character; once a quoted part
  // closes, the rest of the field is read as plain text. CR, LF and CR LF each end a row, but LF
  // CR counts as two. A single final line break adds no row, while a second one adds an empty row.
  // The s suffix keeps embedded NUL bytes in the literal.
  const TCase Cases[] = {
      {"two plain lines", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"quoted separator", "a,\"b,c\",d", {{"a", "b,c", "d"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
      {"only a doubled quote", "\"\"\"\"", {{"\""}}},
      {"quote inside unquoted field", "ab\"c,d\"", {{"ab\"c", "d\""}}},
      {"text after closing quote", "\"x\"y,z", {{"xy", "z"}}},
      {"quote after closing quote is ordinary", "\"x\" \"y\",z", {{"x \"y\"", "z"}}},
      {"blank before quote makes it ordinary", " \"a,b\"", {{" \"a", "b\""}}},
      {"quoted LF kept", "\"l1\nl2\",b\nc", {{"l1\nl2", "b"}, {"c"}}},
      {"quoted CR LF kept", "\"l1\r\nl2\",b\r\nc", {{"l1\r\nl2", "b"}, {"c"}}},
      {"CR alone ends a row", "a\rb\r", {{"a"}, {"b"}}},
      {"LF CR is two line ends", "a\n\rb", {{"a"}, {""}, {"b"}}},
      {"empty line in the middle", "a\n\nb", {{"a"}, {""}, {"b"}}},
      {"one closing line break adds no row", "a,b\n", {{"a", "b"}}},
      {"two closing line breaks", "a\r\n\r\n", {{"a"}, {""}}},
      {"line break only", "\n", {{""}}},
      {"trailing separator", "a,\nb", {{"a", ""}, {"b"}}},
      {"separators only", ",,", {{"", "", ""}}},
      {"separator at end of text", "a,", {{"a", ""}}},
      {"blanks kept", " a , b \t", {{" a ", " b \t"}}},
      {"ragged rows", "a,b,c\nd\n,e", {{"a", "b", "c"}, {"d"}, {"", "e"}}},
      {"ends inside quotes", "a,\"b\r\nc,d", {{"a", "b\r\nc,d"}}},
      {"closing quote at very end", "a,\"b\"", {{"a", "b"}}},
      {"opening quote at very end", "a,\"", {{"a", ""}}},
      {"last line only quotes", "a\n\"\"", {{"a"}, {""}}},
      {"last line a lone quote", "a\r\n\"", {{"a"}, {""}}},
      {"many rows past one index block", std::string(130, '\n') + "x\"y", EmptyRowsThen(130, "x\"y")},
      {"UTF-8 and NUL pass through", "源值,目标\xC2\xA0\n北\0京,x"s, {{"源值", "目标\xC2\xA0"}, {"北\0京"s, "x"}}},
      {"invalid bytes pass through", "\xFF\xFE,\x80", {{"\xFF\xFE", "\x80"}}},
      {"empty text", "", {}},
  };
  // Each case gets a fresh TCsvData, so nothing carries over from the case before.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCsvData Csv;
    Csv.LoadFromText(C.Text);
    ExpectTable(Csv, C.Rows);
  }
}

TEST(CsvParse, CellOutsideTableIsEmpty) {
  TCsvData Csv;
  // An empty table answers "" for any cell.
  EXPECT_EQ(Csv.Cell(0, 0), "");
  Csv.LoadFromText("a,b,c\nd");
  EXPECT_EQ(Csv.ColCount(), 3);
  // Row 1 has one field while ColCount is 3, so its columns 1 and 2 also read as "".
  EXPECT_EQ(Csv.Cell(1, 0), "d");
  // Negative indexes, indexes just past either edge and the int32 extremes must all return ""
  // rather than reach outside the rows.
  for (const auto& [Row, Col] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {5, 0}, {2, 0}, {0, -1}, {-1, 0}, {0, 3},
                                                                 {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}})
    EXPECT_EQ(Csv.Cell(Row, Col), "") << Row << "," << Col;
}

TEST(CsvParse, LoadingAgainReplacesEverything) {
  TCsvData Csv;
  Csv.LoadFromText("Name,Value,Extra\nx,y,z\n");
  EXPECT_TRUE(Csv.HasHeader());
  // The header flag is recomputed: "1" and "2" are both numbers, so the new first row is no
  // header.
  Csv.LoadFromText("1,2");
  ExpectTable(Csv, {{"1", "2"}});
  EXPECT_FALSE(Csv.HasHeader());
  // Row 1 of the earlier text must be gone, not kept beside the new row.
  EXPECT_EQ(Csv.Cell(1, 0), "");
  Csv.LoadFromText("");
  ExpectTable(Csv, {});
  EXPECT_FALSE(Csv.HasHeader());
}

// Mapping files of the size users keep (a hundred thousand rows and more)
// must load in one pass; a quadratic parser would time the test out.
TEST(CsvParse, LargeInput) {
  // At 200000 rows a parse that rescans earlier text would run far too long; the reserve is a
  // rough per-row size only.
  constexpr int CRows = 200000;
  std::string Text;
  Text.reserve(CRows * 40);
  for (int I = 0; I < CRows; ++I)
    Text += "key" + std::to_string(I) + ",\"value " + std::to_string(I) + ", quoted\",tail\r\n";
  // One long field with many line breaks inside quotes.
  Text += "\"" + std::string(1 << 20, '\n') + "\"";
  TCsvData Csv;
  Csv.LoadFromText(Text);
  // The final quoted field holds 1 << 20 line feeds yet is one row, so the count is CRows plus
  // one.
  ASSERT_EQ(Csv.RowCount(), CRows + 1);
  EXPECT_EQ(Csv.ColCount(), 3);
  // "key0" is not a number, so the first row is a header even though it is also read as data.
  EXPECT_TRUE(Csv.HasHeader());
  for (int I : {0, 1, 12345, CRows - 1}) {
    EXPECT_EQ(Csv.Cell(I, 0), "key" + std::to_string(I));
    EXPECT_EQ(Csv.Cell(I, 1), "value " + std::to_string(I) + ", quoted");
    EXPECT_EQ(Csv.Cell(I, 2), "tail");
  }
  // Every line feed inside the quotes stays in the field.
  EXPECT_EQ(Csv.Cell(CRows, 0), std::string(1 << 20, '\n'));
}

// --- Header and column names -----------------------------------------------

TEST(CsvHeader, FirstRowWithNonNumberIsHeader) {
  struct TCase {
    std::string Text;
    bool Header;
  };
  // The first row is a header when any field, trimmed of spaces and tabs, is non-empty and does
  // not read as a decimal number with optional sign, point and exponent. Blank fields never count
  // toward a header, and only this one row is looked at.
  const TCase Cases[] = {
      {"Name,Value", true},
      {"1,abc", true},
      {"1,2", false},
      {"1.5,-2e3,+.5,5.,1E+05,0007", false},
      {" 3 ,\t+4\t", false},      // numbers are read trimmed
      {"1,,  ,\t", false},        // numbers and blank fields only
      {",  ,", false},            // nothing at all
      {"1,2\nfoo,bar", false},    // only the first row counts
      {"\n1,x", false},           // an empty first line is no header
      {"\"1,000\"", true},        // no group separators
      {"1 000", true},
      {"1e", true},
      {".", true},
      {"-", true},
      {"+-1", true},
      {"1.2.3", true},
      {"0x10", true},
      {"1e5.5", true},
      {"inf", true},
      {"nan", true},
      {"\xC2\xA0" "5", true},     // the no-break space is not trimmed
      {"\xE3\x80\x80" "5", true}, // nor the ideographic space
      {"", false},
  };
  for (const TCase& C : Cases) {
    TCsvData Csv;
    Csv.LoadFromText(C.Text);
    EXPECT_EQ(Csv.HasHeader(), C.Header) << '"' << C.Text << '"';
  }
}

// The decimal separator is the user's: with "," set in the regional settings
// "1,5" is a number and "1.5" is not.
TEST(CsvHeader, UsesUserDecimalSeparator) {
  // Saved holds the user's current decimal separator so TRestore can write it back when the test
  // ends, even when an ASSERT returns early.
  wchar_t Saved[8] = {};
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Saved, 8), 0);
  struct TRestore {
    const wchar_t* Value;
    ~TRestore() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Value); }
  } Restore{Saved};
  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
  wchar_t Now[8] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Now, 8);
  // Some systems keep the old separator after SetLocaleInfoW succeeds; the test cannot mean
  // anything there, so it skips.
  if (std::wstring(Now) != L",") GTEST_SKIP() << "this Windows ignores the user's decimal separator";

  TCsvData Csv;
  // The quotes keep the commas inside the fields; with "," as the decimal separator both fields
  // are numbers, so the row is no header.
  Csv.LoadFromText("\"1,5\",\"-0,25e2\"");
  EXPECT_FALSE(Csv.HasHeader());
  // "1.5" no longer reads as a number under that separator, so it makes the row a header.
  Csv.LoadFromText("\"1,5\",1.5");
  EXPECT_TRUE(Csv.HasHeader());
}

TEST(CsvHeader, ColumnDisplayNames) {
  // Generic mirrors the fallback name in both languages; columns count from 1, so index 0 is
  // "Column 1" in English.
  const auto Generic = [](int ANumber) {
    return (IsZh() ? "第" : "Column ") + std::to_string(ANumber) + (IsZh() ? "列" : "");
  };
  TCsvData Csv;
  EXPECT_EQ(Csv.ColumnDisplayName(0), Generic(1));

  // The header row has four fields and the data row five, so column 4 has no header field at all.
  Csv.LoadFromText(" Source ,  \t,Target,\n1,2,3,4,5\n");
  ASSERT_TRUE(Csv.HasHeader());
  EXPECT_EQ(Csv.ColumnDisplayName(0), " Source ");  // as it stands, untrimmed
  EXPECT_EQ(Csv.ColumnDisplayName(1), Generic(2));  // blank
  EXPECT_EQ(Csv.ColumnDisplayName(2), "Target");
  EXPECT_EQ(Csv.ColumnDisplayName(3), Generic(4));  // empty
  EXPECT_EQ(Csv.ColumnDisplayName(4), Generic(5));  // past the header row
  EXPECT_EQ(Csv.ColumnDisplayName(99), Generic(100));

  // The list has ColCount entries, which here is five from the wider data row, not the header's
  // four.
  EXPECT_EQ(Csv.ColumnDisplayNames(), (std::vector<std::string>{" Source ", Generic(2), "Target", Generic(4), Generic(5)}));

  Csv.LoadFromText("10,20\nx,y");
  ASSERT_FALSE(Csv.HasHeader());
  EXPECT_EQ(Csv.ColumnDisplayName(0), Generic(1));
  EXPECT_EQ(Csv.ColumnDisplayName(1), Generic(2));
  EXPECT_EQ(Csv.ColumnDisplayNames(), (std::vector<std::string>{Generic(1), Generic(2)}));
}

// The whole list of names comes from one reading of the header row; it must
// say what the names one by one say, quoted fields and a wide row included.
TEST(CsvHeader, AllColumnNamesAtOnceMatchTheOneByOne) {
  // The first field has a quoted comma and doubled quotes, the second is empty and the third spans
  // two lines; the appended fields widen the row to 5000 columns.
  std::string Header = "\"a,\"\"b\"\"\",,\"multi\nline\"";
  for (int Col = 3; Col < 5000; ++Col) Header += ",h" + std::to_string(Col);
  TCsvData Csv;
  // The texts cover a header wider than its data, a one-field header ("x") over four-field data,
  // and an empty table whose list must be empty.
  for (const std::string& Text : {Header + "\n1,2,3\n", std::string("x\n1,2,3,4\n"), std::string()}) {
    Csv.LoadFromText(Text);
    const std::vector<std::string> Names = Csv.ColumnDisplayNames();
    ASSERT_EQ(Names.size(), static_cast<size_t>(Csv.ColCount()));
    for (int32_t Col = 0; Col < Csv.ColCount(); ++Col) ASSERT_EQ(Names[Col], Csv.ColumnDisplayName(Col)) << Col;
  }
  // Without a final line break the header row is also the last row, and its quoted first field
  // must still be unescaped.
  Csv.LoadFromText(Header);
  EXPECT_EQ(Csv.ColumnDisplayNames()[0], "a,\"b\"");
}

// --- Encodings -------------------------------------------------------------

TEST(CsvEncoding, ValidUtf8) {
  struct TCase {
    std::string Bytes;
    bool Valid;
  };
  // Overlong forms, UTF-16 surrogates, code points above U+10FFFF, stray continuation bytes and
  // truncated sequences are all invalid; NUL and plain ASCII are valid.
  const TCase Cases[] = {
      {"", true},
      {"plain ASCII\r\n\t", true},
      {"\0"s, true},
      {"\xC2\x80\xDF\xBF", true},       // two-byte range ends
      {"\xE0\xA0\x80", true},           // smallest three-byte
      {"\xE0\x9F\xBF", false},          // overlong
      {"\xED\x9F\xBF", true},           // below the surrogates
      {"\xED\xA0\x80", false},          // surrogate
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},       // smallest four-byte
      {"\xF0\x8F\xBF\xBF", false},      // overlong
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xF5\x80\x80\x80", false},
      {"\xF6\x80\x80\x80", false},
      {"\xF7\xBF\xBF\xBF", false},
      {"\xFF", false},
      {"\x80", false},                  // stray continuation byte
      {"a\xC2", false},                 // cut short
      {"\xE4\xB8", false},
      {"\xF0\x9F\x98", false},
      {"\xC2\x41", false},              // bad continuation
      {"\xE4\x41\xAD", false},
      {"\xF0\x9F\x41\x80", false},
      {"\xE4\xB8\xAD\xE6\x96\x87 ok \xF0\x9F\x98\x80", true},
  };
  for (const TCase& C : Cases) {
    std::string Hex;
    // The bytes are printed as decimal numbers because invalid bytes do not print readably.
    for (unsigned char B : C.Bytes) Hex += std::to_string(B) + " ";
    EXPECT_EQ(TCsvData::IsValidUTF8(C.Bytes), C.Valid) << Hex;
  }
}

TEST(CsvEncoding, ByteOrderMarksAndUtf8) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Text;
  };
  // A UTF-8 mark is removed once and the bytes after it go through unchecked. UTF-16 in either
  // byte order converts to UTF-8, keeping NUL and joining surrogate pairs, while a dangling odd
  // byte is dropped.
  const TCase Cases[] = {
      {"nothing", "", ""},
      {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
      {"UTF-16 LE mark only", "\xFF\xFE", ""},
      {"UTF-16 BE mark only", "\xFE\xFF", ""},
      {"after a UTF-8 mark bytes are not checked", "\xEF\xBB\xBF\xFF\xC0", "\xFF\xC0"},
      {"UTF-8 mark is removed once", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      {"UTF-16 LE odd byte dropped", "\xFF\xFE" "A\0B"s, "A"},
      {"UTF-16 BE", "\xFE\xFF\0A\x4E\x2D"s, "A中"},
      {"UTF-16 LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"UTF-16 keeps NUL", "\xFF\xFE\0\0"s, "\0"s},
      {"valid UTF-8 as it is", "名称,é\r\n", "名称,é\r\n"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TCsvData::DecodeBytesToUTF8(C.Bytes), C.Text) << C.Name;
}

TEST(CsvEncoding, AnsiCodePage) {
  struct TCase {
    UINT CodePage;
    std::string Bytes;
    std::string Text;
  };
  const TCase Cases[] = {
      {1252, "caf\xE9,\x80", "café,€"},
      {1252, "\xF5\xF6\xF7", "õö÷"},  // lead bytes that UTF-8 never uses
      {1252, "\xEF\xBB", "ï»"},        // half a byte-order mark
      {936, "\xB1\xB1\xBE\xA9,\xC9\xCF\xBA\xA3\r\n", "北京,上海\r\n"},
      {936, "\xD6\xD0\xCE\xC4", "中文"},
  };
  // Only the cases for the active ANSI code page run; Checked detects a machine that has none.
  int Checked = 0;
  for (const TCase& C : Cases) {
    if (GetACP() != C.CodePage) continue;
    // Each input must be invalid UTF-8, so the code-page conversion is what gets tested rather
    // than UTF-8 pass-through.
    ASSERT_FALSE(TCsvData::IsValidUTF8(C.Bytes));
    EXPECT_EQ(TCsvData::DecodeBytesToUTF8(C.Bytes), C.Text) << C.Text;
    ++Checked;
  }
  if (Checked == 0) GTEST_SKIP() << "no cases for code page " << GetACP();
}

// --- Files -----------------------------------------------------------------

class CsvFile : public ::testing::Test {
 protected:
  // The folder name has non-ASCII characters, so every load and save goes through a Unicode path.
  test::TTempDir FDir{"mvn 映射 csv"};
};

// What Excel, Notepad and other editors save for one table: every form loads
// to the same rows.
TEST_F(CsvFile, SameTableFromEveryEncoding) {
  // The content has a quoted separator, a line break inside quotes and a four-byte character, so
  // every encoding must carry all three.
  const std::string Content = "源值,目标值\r\n北京,Beijing\r\n\"a,b\",\"多\n行 \xF0\xA0\x80\x80\"\r\n";
  const TTable Expected = {{"源值", "目标值"}, {"北京", "Beijing"}, {"a,b", "多\n行 \xF0\xA0\x80\x80"}};
  struct TForm {
    const char* Name;
    std::string Bytes;
  };
  std::vector<TForm> Forms = {
      {"utf8.csv", Content},
      {"utf8 bom.csv", "\xEF\xBB\xBF" + Content},
      {"utf16le.csv", test::Utf16FileBytes(Utf8ToWide(Content), false)},
      {"utf16be.csv", test::Utf16FileBytes(Utf8ToWide(Content), true)},
  };
  // Code page 936 cannot encode the four-byte character, so these bytes leave it out and the
  // expected cell is shortened to match.
  if (GetACP() == 936)  // the same minus the character outside GBK
    Forms.push_back({"gbk.csv",
                     "\xD4\xB4\xD6\xB5,\xC4\xBF\xB1\xEA\xD6\xB5\r\n\xB1\xB1\xBE\xA9,Beijing\r\n\"a,b\",\"\xB6\xE0\n\xD0\xD0 \"\r\n"});
  for (const TForm& F : Forms) {
    SCOPED_TRACE(F.Name);
    test::WriteWholeFile(FDir.File(F.Name), F.Bytes);
    TCsvData Csv;
    Csv.LoadFromFile(FDir.File(F.Name));
    if (std::string(F.Name) == "gbk.csv") {
      TTable Gbk = Expected;
      Gbk[2][1] = "多\n行 ";
      ExpectTable(Csv, Gbk);
    } else {
      ExpectTable(Csv, Expected);
    }
    EXPECT_TRUE(Csv.HasHeader());
    // Whatever the encoding, the decoded header names the second column.
    EXPECT_EQ(Csv.ColumnDisplayName(1), "目标值");
  }
}

TEST_F(CsvFile, EmptyAndMarkOnlyFiles) {
  // The forms are an empty file, a lone UTF-8 mark and a lone UTF-16 LE mark.
  for (const std::string& Bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")}) {
    test::WriteWholeFile(FDir.File("e.csv"), Bytes);
    TCsvData Csv;
    // The table is preloaded so the check proves an empty file replaces it instead of failing and
    // leaving it.
    Csv.LoadFromText("x,y\n");
    Csv.LoadFromFile(FDir.File("e.csv"));
    ExpectTable(Csv, {});
    EXPECT_FALSE(Csv.HasHeader());
  }
}

// A failed load raises the message in the current language, followed
// directly by the path, and leaves the table as it was.
TEST_F(CsvFile, FailuresKeepTheTable) {
  // The message is this prefix followed directly by the path, with no separator added beyond what
  // the prefix ends with.
  const std::string Missing = IsZh() ? "CSV 文件不存在：" : "CSV file does not exist: ";
  const std::string ReadFail = IsZh() ? "无法读取 CSV 文件：" : "Cannot read CSV file:";

  // CLimit is the largest file size that still loads; one byte more must fail with the read error.
  constexpr size_t CLimit = 16777216;
  const std::string Row = "source value,target value\r\n";
  std::string Big;
  Big.reserve(CLimit + 1);
  while (Big.size() + Row.size() <= CLimit) Big += Row;
  const int BigRows = static_cast<int>(Big.size() / Row.size());
  Big.append(CLimit - Big.size(), 'x');  // a last row without line break, exactly at the limit
  test::WriteWholeFile(FDir.File("limit.csv"), Big);
  Big += 'x';
  test::WriteWholeFile(FDir.File("too big.csv"), Big);
  // The big buffer is released before the load loop, which only needs the files on disk.
  Big.clear();
  Big.shrink_to_fit();

  test::WriteWholeFile(FDir.File("locked.csv"), "a,b\r\n");
  // The lock stays held for the whole loop, so reading locked.csv fails even though the file
  // exists.
  const test::TLockedFile Lock(FDir.File("locked.csv"));
  ASSERT_TRUE(Lock.Valid());

  struct TCase {
    std::string Path;
    std::string Message;
  };
  const TCase Cases[] = {
      {FDir.File("no such.csv"), Missing},
      {FDir.Path() + "missing dir\\a.csv", Missing},
      {FDir.Path(), Missing},  // a folder is no file
      {FDir.File("too big.csv"), ReadFail},
      {FDir.File("locked.csv"), ReadFail},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    TCsvData Csv;
    // Each case starts from a loaded table so the check can show that a failed load leaves it
    // untouched.
    Csv.LoadFromText("Name,Value\n1,2");
    try {
      Csv.LoadFromFile(C.Path);
      // Reached only when LoadFromFile returned normally, which is itself the failure.
      ADD_FAILURE() << "no error raised";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), C.Message + C.Path);
    }
    ExpectTable(Csv, {{"Name", "Value"}, {"1", "2"}});
    EXPECT_TRUE(Csv.HasHeader());
  }

  TCsvData Csv;
  Csv.LoadFromFile(FDir.File("limit.csv"));
  // BigRows full rows plus the final unterminated 'x' row, which ends exactly at the limit.
  ASSERT_EQ(Csv.RowCount(), BigRows + 1);
  EXPECT_EQ(Csv.Cell(BigRows - 1, 1), "target value");
  EXPECT_EQ(Csv.Cell(BigRows, 0).find_first_not_of('x'), std::string::npos);
}

// --- Writing ---------------------------------------------------------------

TEST(CsvWrite, FieldsQuotedOnlyWhenTheyMustBe) {
  // A field is quoted only when it contains a comma, a quote, CR or LF, and quotes inside are
  // doubled; leading and trailing blanks alone do not force quotes.
  const struct {
    std::string Field, Written;
  } Cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" spaced ", " spaced "},
      {"北京", "北京"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"\"lead", "\"\"\"lead\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"tail\"", "\"tail\"\"\""},
  };
  for (const auto& C : Cases) {
    std::string Out;
    TCsvWriter::AppendField(Out, C.Field);
    EXPECT_EQ(Out, C.Written) << C.Field;
  }
}

TEST(CsvWrite, MarkThenRowsWithCrLf) {
  // A new writer's text already starts with the UTF-8 byte-order mark, and every row ends with CR
  // LF.
  TCsvWriter Writer;
  Writer.AddRow({"源值", "目标值"});
  Writer.AddField("1");
  Writer.AddField("");
  Writer.EndRow();
  Writer.EndRow();  // a row of nothing is an empty line
  Writer.AddRow({"x,y", ""});
  const std::string Expected = "\xEF\xBB\xBF源值,目标值\r\n1,\r\n\r\n\"x,y\",\r\n";
  EXPECT_EQ(Writer.Text(), Expected);
  EXPECT_EQ(Writer.Size(), Expected.size());
  // TakeText hands over the whole text and leaves only the mark behind.
  EXPECT_EQ(Writer.TakeText(), Expected);
  EXPECT_EQ(Writer.Text(), "\xEF\xBB\xBF");
  Writer.AddRow({"a"});  // a fresh start: no separator left over from before
  EXPECT_EQ(Writer.Text(), "\xEF\xBB\xBF" "a\r\n");
}

class CsvWriteFile : public ::testing::Test {
 protected:
  test::TTempDir FDir{"mvn 写出 csv"};
};

// Whatever the fields hold, the reader gets them back as they were.
TEST_F(CsvWriteFile, ReadsBackFieldForField) {
  // The table mixes ragged rows, empty fields and texts that look like numbers; the reader never
  // types fields, so "00123" must come back as written.
  const TTable Table = {
      {"Code", "新值", "Note"},
      {"00123", "0123", ""},
      {"", ""},
      {""},
      {"\"quoted\"", "a \"b\" c", ",", "\r\n"},
      {"多\n行", "trailing,", " lead and trail "},
      {"\xF0\xA0\x80\x80", "\"", "", ""},
  };
  TCsvWriter Writer;
  for (const auto& Row : Table) Writer.AddRow(Row);
  // SaveAsNewFile reports success as a bool rather than throwing.
  ASSERT_TRUE(Writer.SaveAsNewFile(FDir.File("round trip.csv")));
  TCsvData Csv;
  Csv.LoadFromFile(FDir.File("round trip.csv"));
  ExpectTable(Csv, Table);
  EXPECT_TRUE(Csv.HasHeader());
}

TEST_F(CsvWriteFile, NewFileNeverWritesOverOne) {
  const std::string Path = FDir.File("taken.csv");
  test::WriteWholeFile(Path, "old");
  TCsvWriter Writer;
  Writer.AddRow({"new"});
  // The target already exists, so SaveAsNewFile must refuse and leave the old bytes in place.
  EXPECT_FALSE(Writer.SaveAsNewFile(Path));
  std::string Bytes;
  ASSERT_TRUE(ReadFileBytesU(Path, Bytes));
  EXPECT_EQ(Bytes, "old");

  // SaveToFile writes over an existing file with exactly the writer's text.
  EXPECT_TRUE(Writer.SaveToFile(Path));
  ASSERT_TRUE(ReadFileBytesU(Path, Bytes));
  EXPECT_EQ(Bytes, Writer.Text());

  const std::string Nowhere = FDir.Path() + "no such folder\\x.csv";
  // With the folder missing both saves fail, and neither creates the file.
  EXPECT_FALSE(Writer.SaveAsNewFile(Nowhere));
  EXPECT_FALSE(Writer.SaveToFile(Nowhere));
  EXPECT_FALSE(FileExistsU(Nowhere));
}

}  // namespace
}  // namespace mvn
