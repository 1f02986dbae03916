// The storage layer: file functions on UTF-8 paths, the INI store, the scheme
// list and the settings. Runs under both the English and the Chinese locale
// (ANSI code page 1252 and 936).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/uText.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "store/uIniFile.h"
#include "store/uScheme.h"
#include "store/uSettings.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::ReadWholeFile;
using test::TTempDir;
using test::WriteWholeFile;

const std::string kBom = "\xEF\xBB\xBF";

// Every name in a directory, sorted; shows leftover temporary files.
std::vector<std::string> DirNames(const std::string& ADir) {
  std::vector<std::string> Names;
  ListFilesU(ADir, "", Names);
  std::sort(Names.begin(), Names.end());
  return Names;
}

// ---------------------------------------------------------------------------
// File functions

TEST(WinFile, WorksOnChinesePathsWithBlanks) {
  TTempDir Dir("数据 目录");
  const std::string File = Dir.File("映射 表.csv");
  const std::string Copy = Dir.File("副本 表.csv");

  EXPECT_FALSE(FileExistsU(File));
  ASSERT_TRUE(WriteFileBytesU(File, "源,目标\r\n"));
  EXPECT_TRUE(FileExistsU(File));
  EXPECT_FALSE(DirectoryExistsU(File));
  EXPECT_TRUE(DirectoryExistsU(Dir.Path()));
  EXPECT_FALSE(FileExistsU(Dir.Path()));

  std::string Data = "junk";
  ASSERT_TRUE(ReadFileBytesU(File, Data));
  EXPECT_EQ(Data, "源,目标\r\n");

  // Writing truncates; copying replaces an existing target.
  WriteWholeFile(Copy, "an older and longer content");
  ASSERT_TRUE(WriteFileBytesU(File, "短"));
  ASSERT_TRUE(CopyFileU(File, Copy));
  EXPECT_EQ(ReadWholeFile(Copy), "短");

  EXPECT_TRUE(DeleteFileU(File));
  EXPECT_FALSE(FileExistsU(File));
  EXPECT_FALSE(DeleteFileU(File));
  EXPECT_FALSE(ReadFileBytesU(File, Data));
  EXPECT_TRUE(Data.empty());
}

TEST(WinFile, ForceDirectoriesCreatesEveryLevel) {
  TTempDir Dir("目录 测试");
  const std::string Deep = Dir.Path() + "一级\\二 级/三级\\";
  EXPECT_FALSE(DirectoryExistsU(Deep));
  EXPECT_TRUE(ForceDirectoriesU(Deep));
  EXPECT_TRUE(DirectoryExistsU(Dir.Path() + "一级\\二 级\\三级"));
  EXPECT_TRUE(ForceDirectoriesU(Deep));  // already there
  EXPECT_TRUE(ForceDirectoriesU(Dir.Path() + "甲\\\\乙"));  // doubled separator
  EXPECT_TRUE(DirectoryExistsU(Dir.Path() + "甲\\乙"));
  EXPECT_TRUE(ForceDirectoriesU(""));

  // A file in the way cannot become a directory.
  WriteWholeFile(Dir.File("占用"), "x");
  EXPECT_FALSE(ForceDirectoriesU(Dir.Path() + "占用\\下级"));
}

TEST(WinFile, ReadsAtMostSixteenMebibytes) {
  TTempDir Dir("大 文件");
  const std::string File = Dir.File("大.bin");
  WriteWholeFile(File, std::string(kMaxReadFileBytes, 'a'));
  std::string Data;
  ASSERT_TRUE(ReadFileBytesU(File, Data));
  EXPECT_EQ(Data.size(), kMaxReadFileBytes);

  WriteWholeFile(File, std::string(kMaxReadFileBytes + 1, 'a'));
  EXPECT_FALSE(ReadFileBytesU(File, Data));
  EXPECT_TRUE(Data.empty());
  EXPECT_EQ(ReadFileTextU(File), "");
}

// A file that is not there and one that is there but cannot be read are
// different answers: the stores treat only the first as empty.
TEST(WinFile, ReadFailuresAreToldApart) {
  TTempDir Dir("读 失败");
  const std::string File = Dir.File("f.ini");
  std::string Data = "stale";
  EXPECT_EQ(TryReadFileBytesU(File, Data).Failure, rfMissing);
  EXPECT_EQ(Data, "");
  WriteWholeFile(File, "abc");
  {
    test::TLockedFile Lock(File);
    ASSERT_TRUE(Lock.Valid());
    const TReadResult Locked = TryReadFileBytesU(File, Data);
    EXPECT_EQ(Locked.Failure, rfLocked);
    EXPECT_EQ(DescribeReadFailure(Locked), TLang("store.file_locked"));
    std::string Text = "stale";
    EXPECT_EQ(TryReadFileTextU(File, Text).Failure, rfLocked);
    EXPECT_EQ(Text, "");
  }
  WriteWholeFile(File, std::string(kMaxReadFileBytes + 1, 'a'));
  EXPECT_EQ(TryReadFileBytesU(File, Data).Failure, rfTooLarge);
  EXPECT_EQ(DescribeReadFailure({rfSystem, 5}), FormatInt(TLang("store.file_read_error"), 5));
  EXPECT_EQ(DescribeReadFailure({}), "");
}

TEST(WinFile, ListsPlainFilesEndingWithTheExtension) {
  TTempDir Dir("列表 测试");
  for (const char* Name : {"a.csv", "B.CSV", "城市 名.csv", "note.txt", "a.csvx"}) WriteWholeFile(Dir.File(Name), "");
  ASSERT_TRUE(ForceDirectoriesU(Dir.Path() + "folder.csv"));

  std::vector<std::string> List = {"kept"};
  EXPECT_EQ(ListFilesU(Dir.Path(), ".csv", List), 3);
  std::sort(List.begin() + 1, List.end());
  EXPECT_EQ(List, (std::vector<std::string>{"kept", "B.CSV", "a.csv", "城市 名.csv"}));

  // Without a trailing separator, and with an empty extension: every file.
  std::vector<std::string> All;
  std::string NoSlash = Dir.Path();
  NoSlash.pop_back();
  EXPECT_EQ(ListFilesU(NoSlash, "", All), 5);
  std::vector<std::string> None;
  EXPECT_EQ(ListFilesU(Dir.Path() + "missing", ".csv", None), 0);
}

TEST(WinFile, ReadsTextByByteOrderMarkOrByTrial) {
  TTempDir Dir("编码 测试");
  const std::wstring Chinese = L"中文=值\r\n";
  const std::string Gbk = "\xD6\xD0\xCE\xC4";  // 中文 in GBK, not valid UTF-8
  struct TCase {
    const char* Label;
    std::string Bytes;
    std::string Expected;
  } Cases[] = {
      {"utf-8 with bom", kBom + "中文=值\r\n", "中文=值\r\n"},
      {"utf-8", "中文=值\r\n", "中文=值\r\n"},
      {"utf-16 le", test::Utf16FileBytes(Chinese, false), "中文=值\r\n"},
      {"utf-16 be", test::Utf16FileBytes(Chinese, true), "中文=值\r\n"},
      {"utf-16 le, odd byte dropped", test::Utf16FileBytes(L"ab", false) + "c", "ab"},
      {"ansi code page", Gbk, WideToUtf8(AnsiToWide(Gbk))},
      {"empty", "", ""},
  };
  for (const TCase& Case : Cases) {
    const std::string File = Dir.File("文本.ini");
    WriteWholeFile(File, Case.Bytes);
    EXPECT_EQ(ReadFileTextU(File), Case.Expected) << Case.Label;
  }
  if (GetACP() == 936) {
    WriteWholeFile(Dir.File("gbk.txt"), Gbk);
    EXPECT_EQ(ReadFileTextU(Dir.File("gbk.txt")), "中文");
  }
  EXPECT_EQ(ReadFileTextU(Dir.File("missing.txt")), "");
}

TEST(WinFile, ReplaceIsAllOrNothing) {
  TTempDir Dir("替换 测试");
  const std::string File = Dir.File("设置 文件.ini");

  ASSERT_TRUE(ReplaceFileBytesU(File, "first"));  // creates
  ASSERT_TRUE(ReplaceFileBytesU(File, "second, longer"));
  EXPECT_EQ(ReadWholeFile(File), "second, longer");
  ASSERT_TRUE(ReplaceFileBytesU(File, ""));
  EXPECT_EQ(ReadWholeFile(File), "");
  EXPECT_EQ(DirNames(Dir.Path()), std::vector<std::string>{"设置 文件.ini"});

  // Another program holds the file open without sharing: refused, and the
  // old content and the directory stay exactly as they were.
  WriteWholeFile(File, "old");
  {
    test::TLockedFile Lock(File);
    ASSERT_TRUE(Lock.Valid());
    EXPECT_FALSE(ReplaceFileBytesU(File, "new"));
  }
  EXPECT_EQ(ReadWholeFile(File), "old");
  EXPECT_EQ(DirNames(Dir.Path()), std::vector<std::string>{"设置 文件.ini"});

  EXPECT_FALSE(ReplaceFileBytesU(Dir.Path() + "无此目录\\x.ini", "new"));
  EXPECT_FALSE(ReplaceFileBytesU("", "new"));
}

// ---------------------------------------------------------------------------
// INI store

std::vector<std::string> Dump(const TWideIniFile& AIni) {
  std::vector<std::string> Lines;
  for (int I = 0; I < AIni.SectionCount(); ++I) {
    Lines.push_back("[" + AIni.SectionName(I) + "]");
    for (const std::string& Line : AIni.SectionLines(I)) Lines.push_back(Line);
  }
  return Lines;
}

TEST(IniFile, SameContentInFourEncodingsLoadsTheSame) {
  TTempDir Dir("编码 数据");
  const std::wstring Text = L"[方案 一]\r\n名称=城市\r\n说明 = 中文 说明\r\n[Other]\nKey=V\r";
  const std::string Utf8 = WideToUtf8(Text);
  const std::string Variants[] = {kBom + Utf8, Utf8, test::Utf16FileBytes(Text, false), test::Utf16FileBytes(Text, true)};
  const std::vector<std::string> Expected = {"[方案 一]", "名称=城市", "说明=中文 说明", "[Other]", "Key=V"};
  for (const std::string& Bytes : Variants) {
    const std::string File = Dir.File("四种.ini");
    WriteWholeFile(File, Bytes);
    TWideIniFile Ini(File);
    Ini.Load();
    EXPECT_EQ(Dump(Ini), Expected);
    EXPECT_EQ(Ini.ReadString("方案 一", "说明", "?"), "中文 说明");
    EXPECT_FALSE(Ini.Modified());
  }
}

TEST(IniFile, AnsiFileUnderChineseCodePage) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the Chinese ANSI code page";
  TTempDir Dir("国标 编码");
  // [中文] / 名=值 in GBK.
  WriteWholeFile(Dir.File("gbk.ini"), "[\xD6\xD0\xCE\xC4]\r\n\xC3\xFB=\xD6\xB5\r\n");
  TWideIniFile Ini(Dir.File("gbk.ini"));
  Ini.Load();
  EXPECT_EQ(Ini.ReadString("中文", "名", ""), "值");
}

TEST(IniFile, ParsesAndRewritesTheWayTheFormatSays) {
  TTempDir Dir("格式 测试");
  const std::string File = Dir.File("规则.ini");
  WriteWholeFile(File,
                 "Loose = before any header \r\n"
                 "[  First  ] trailing text\r\n"
                 "  Name  =  Value with = inside  \n"
                 "Empty=\r"
                 "; a comment\r\n"
                 "# another\r\n"
                 "=no name\r\n"
                 "neither header nor entry\r\n"
                 "[first]\r\n"
                 "NAME=later\r\n"
                 "[Second\r\n"
                 "[Blank]\r\n");
  TWideIniFile Ini(File);
  Ini.Load();
  // A repeated name keeps its first place but takes the later spelling.
  EXPECT_EQ(Dump(Ini), (std::vector<std::string>{"[]", "Loose=before any header", "[First]", "NAME=later", "Empty=",
                                                 "[Blank]"}));
  EXPECT_EQ(Ini.ReadString("FIRST", "name", "?"), "later");
  EXPECT_EQ(Ini.ReadString("First", "Empty", "default"), "");
  EXPECT_EQ(Ini.ReadString("First", "Missing", "default"), "default");
  EXPECT_EQ(Ini.ReadString("Missing", "Name", "default"), "default");
  EXPECT_EQ(Ini.ReadString("", "loose", "?"), "before any header");

  // Unchanged since Load: nothing is written, the comments stay.
  const std::string Before = ReadWholeFile(File);
  EXPECT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(File), Before);

  // Rewriting the same value still counts as a change; the file is then
  // exactly the memory, nameless section first and without a header.
  Ini.WriteString("First", "Name", "later");
  EXPECT_TRUE(Ini.Modified());
  EXPECT_TRUE(Ini.UpdateFile());
  EXPECT_FALSE(Ini.Modified());
  EXPECT_EQ(ReadWholeFile(File), kBom +
                                     "Loose=before any header\r\n"
                                     "[First]\r\nName=later\r\nEmpty=\r\n"
                                     "[Blank]\r\n");
}

// The loaded text is compacted in place, line by line: the last line may
// have no byte to spare, an entry may come before any header, and writes
// after the load must still land whole.
TEST(IniFile, LoadThenWriteKeepsEveryLine) {
  TTempDir Dir("紧凑 载入");
  const std::string File = Dir.File("紧凑.ini");
  struct TCase {
    const char* Text;
    const char* Expected;  // after writing [Z] k=v
  };
  const TCase Cases[] = {
      {"a=b", "a=b\r\n[Z]\r\nk=v\r\n"},
      {"[S]\r\nname=value", "[S]\r\nname=value\r\n[Z]\r\nk=v\r\n"},
      {"[S]", "[S]\r\n[Z]\r\nk=v\r\n"},
      {"x=1\ny=2\nX=3", "X=3\r\ny=2\r\n[Z]\r\nk=v\r\n"},
      {"[S]\nk=old\n[z]\nq=1\n[s]\nK=new", "[S]\r\nK=new\r\n[z]\r\nq=1\r\nk=v\r\n"},
      {"\xEF\xBB\xBF  [ A ]  \r\n  longer name  =  value  \r\n", "[A]\r\nlonger name=value\r\n[Z]\r\nk=v\r\n"},
      {"", "[Z]\r\nk=v\r\n"},
  };
  for (const TCase& Case : Cases) {
    WriteWholeFile(File, Case.Text);
    TWideIniFile Ini(File);
    Ini.Load();
    Ini.WriteString("Z", "k", "v");
    EXPECT_EQ(Ini.Content(), kBom + Case.Expected) << Case.Text;
  }
}

// Whatever the store read, it writes so that reading it back gives the same
// store: the nameless section too, wherever it stood and even when empty.
TEST(IniFile, RewriteReadsBackAsTheSameStore) {
  TTempDir Dir("重写 往返");
  const std::string File = Dir.File("往返.ini");
  struct TCase {
    const char* Text;
    const char* Written;
  };
  const TCase Cases[] = {
      {"[]", "[]\r\n"},
      {"[ \t]\r\n[A]\r\nk=1", "[]\r\n[A]\r\nk=1\r\n"},
      {"[A]\r\nk=1\r\n[]\r\nj=2", "[A]\r\nk=1\r\n[]\r\nj=2\r\n"},
      {"[A]\r\n[]\r\n[B]\r\nx=1", "[A]\r\n[]\r\n[B]\r\nx=1\r\n"},
      {"x=1\r\n[A]\r\n[]\r\ny=2", "x=1\r\ny=2\r\n[A]\r\n"},
      {"[]\r\nx=1\r\n[A]", "x=1\r\n[A]\r\n"},
  };
  for (const TCase& Case : Cases) {
    WriteWholeFile(File, Case.Text);
    TWideIniFile Ini(File);
    Ini.Load();
    const std::string Content = Ini.Content();
    EXPECT_EQ(Content, kBom + Case.Written) << Case.Text;
    WriteWholeFile(File, Content);
    TWideIniFile Again(File);
    Again.Load();
    EXPECT_EQ(Dump(Again), Dump(Ini)) << Case.Text;
    EXPECT_EQ(Again.Content(), Content) << Case.Text;
  }
}

TEST(IniFile, ReadsTypedValues) {
  TWideIniFile Ini("unused.ini");
  const std::pair<const char*, const char*> Entries[] = {
      {"T1", "True"}, {"T2", "true"}, {"T3", "1"},  {"T4", "Yes"},         {"T5", "On"},          {"T6", "on"},
      {"F1", "TRUE"}, {"F2", "yes"},  {"F3", "0"},  {"F4", "no"},          {"E", ""},             {"N1", "-42"},
      {"N2", "+7"},   {"N3", "12ab"}, {"N4", "0x10"}, {"N5", "2147483648"}, {"N6", "-2147483648"}, {"N7", "1 2"},
      {"L1", "9223372036854775807"},  {"L2", "9223372036854775808"}, {"S1", "+-5"}, {"S2", "-+5"},
      {"S3", "--5"},  {"S4", "++5"},  {"S5", "+-2147483648"},
  };
  for (const auto& [Key, Value] : Entries) Ini.WriteString("V", Key, Value);

  for (const char* Key : {"T1", "T2", "T3", "T4", "T5", "T6"}) EXPECT_TRUE(Ini.ReadBool("V", Key, false)) << Key;
  for (const char* Key : {"F1", "F2", "F3", "F4"}) EXPECT_FALSE(Ini.ReadBool("V", Key, true)) << Key;
  EXPECT_TRUE(Ini.ReadBool("V", "E", true));
  EXPECT_TRUE(Ini.ReadBool("V", "Missing", true));

  const std::pair<const char*, int32_t> Integers[] = {{"N1", -42}, {"N2", 7},           {"N3", 5}, {"N4", 5},
                                                      {"N5", 5},   {"N6", INT32_MIN}, {"N7", 5}, {"E", 5}};
  for (const auto& [Key, Expected] : Integers) EXPECT_EQ(Ini.ReadInteger("V", Key, 5), Expected) << Key;
  // One optional sign only.
  for (const char* Key : {"S1", "S2", "S3", "S4", "S5"}) {
    EXPECT_EQ(Ini.ReadInteger("V", Key, 5), 5) << Key;
    EXPECT_EQ(Ini.ReadInt64("V", Key, 5), 5) << Key;
  }
  EXPECT_EQ(Ini.ReadInt64("V", "N5", 5), 2147483648LL);
  EXPECT_EQ(Ini.ReadInt64("V", "L1", 5), INT64_MAX);
  EXPECT_EQ(Ini.ReadInt64("V", "L2", 5), 5);

  Ini.WriteBool("W", "B", false);
  Ini.WriteInteger("W", "I", -3);
  Ini.WriteInt64("W", "L", -6000000000LL);
  EXPECT_EQ(Ini.SectionLines(Ini.FindSection("W")), (std::vector<std::string>{"B=False", "I=-3", "L=-6000000000"}));
}

TEST(IniFile, MissingFileIsCreatedWithItsFolders) {
  TTempDir Dir("新建 测试");
  const std::string File = Dir.Path() + "甲\\乙 丙\\新.ini";
  TWideIniFile Ini(File);
  Ini.Load();
  EXPECT_TRUE(Ini.Modified());
  EXPECT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(File), kBom);
}

TEST(IniFile, SavePatternReplacesWholeFile) {
  TTempDir Dir("保存 测试");
  const std::string File = Dir.File("整体.ini");
  WriteWholeFile(File, "[Old]\r\nKey=gone\r\n; comment\r\n");
  TWideIniFile Ini(File);
  Ini.WriteString("New", "Key", "value");
  // A line break cannot live inside an INI line; left alone it would forge
  // a section of its own.
  Ini.WriteString("New", "Text", "one\r\n[Old]\r\nKey=forged");
  ASSERT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(File), kBom + "[New]\r\nKey=value\r\nText=one  [Old]  Key=forged\r\n");
}

TEST(IniFile, RefusedSaveKeepsTheOldFileAndTellsSo) {
  TTempDir Dir("拒绝 保存");
  const std::string File = Dir.File("锁定.ini");
  const std::string Old = kBom + "[Keep]\r\nKey=old value\r\n";
  WriteWholeFile(File, Old);
  TWideIniFile Ini(File);
  Ini.WriteString("Keep", "Key", "new value");
  {
    test::TLockedFile Lock(File);
    ASSERT_TRUE(Lock.Valid());
    EXPECT_FALSE(Ini.UpdateFile());
  }
  EXPECT_EQ(ReadWholeFile(File), Old);
  EXPECT_EQ(DirNames(Dir.Path()), std::vector<std::string>{"锁定.ini"});
  // The store still knows it holds unsaved changes; a retry succeeds.
  EXPECT_TRUE(Ini.Modified());
  EXPECT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(File), kBom + "[Keep]\r\nKey=new value\r\n");
}

// ---------------------------------------------------------------------------
// Scheme list

TEST(SchemeList, RenumbersDenselyOnSave) {
  TTempDir Dir("方案 目录");
  const std::string File = Dir.File("schemes.ini");
  WriteWholeFile(File, kBom +
                           "[Sch0]\r\nID=111\r\nName=甲\r\n"
                           "[Other]\r\nName=ignored\r\n"
                           "[Sch5]\r\nID=555\r\nName=乙\r\nMatchMode=whole\r\n; dropped\r\n");
  TSchemeList List(File);
  List.Load();
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List.Items(0).Id, "111");
  EXPECT_EQ(List.Items(1).Name, "乙");

  ASSERT_TRUE(List.Save());
  EXPECT_EQ(ReadWholeFile(File), kBom +
                                     "[Sch0]\r\nID=111\r\nName=甲\r\nDescription=\r\nCsvFile=\r\nHasHeader=True\r\n"
                                     "SourceColumn=1\r\nTargetColumn=2\r\nMatchMode=partial\r\nPath=\r\n"
                                     "[Sch1]\r\nID=555\r\nName=乙\r\nDescription=\r\nCsvFile=\r\nHasHeader=True\r\n"
                                     "SourceColumn=1\r\nTargetColumn=2\r\nMatchMode=whole\r\nPath=\r\n");
}

TEST(SchemeList, LoadRules) {
  TTempDir Dir("方案 规则");
  const std::string File = Dir.File("schemes.ini");
  WriteWholeFile(File,
                 "[sch0]\r\nname=Named only\r\nMatchMode= Partial \r\nHasHeader=no\r\nSourceColumn=abc\r\n"
                 "TargetColumn=\r\n"
                 "[Sch1]\r\nID=\r\nName=\r\nCsvFile=skipped.csv\r\n"
                 "[Sch2]\r\nID=2\r\nMatchMode=\r\n"
                 "[Sch3]\r\nID=3\r\nMatchMode=partly\r\nSourceColumn=4\r\nTargetColumn=-1\r\n"
                 "[Sch4]\r\nID=4\r\n"
                 "[Sch9999]\r\nID=last\r\n"
                 "[Sch10000]\r\nID=never\r\n");
  TSchemeList List(File);
  List.Load();
  ASSERT_EQ(List.Count(), 5);

  const TScheme& Named = List.Items(0);
  EXPECT_EQ(Named.Id, "Named only");
  EXPECT_EQ(Named.MatchMode, mmPartial);
  EXPECT_FALSE(Named.HasHeader);
  EXPECT_EQ(Named.SourceColumn, 1);
  EXPECT_EQ(Named.TargetColumn, 2);

  EXPECT_EQ(List.Items(1).Id, "2");
  EXPECT_EQ(List.Items(1).MatchMode, mmWhole);  // empty value
  EXPECT_EQ(List.Items(2).MatchMode, mmWhole);  // unknown text
  EXPECT_EQ(List.Items(2).SourceColumn, 4);
  EXPECT_EQ(List.Items(2).TargetColumn, -1);    // stored as it is
  EXPECT_EQ(List.Items(3).MatchMode, mmPartial);  // missing key
  EXPECT_TRUE(List.Items(3).HasHeader);
  EXPECT_EQ(List.Items(4).Id, "last");
  EXPECT_EQ(List.IndexOfId("never"), -1);

  // The name that stood in for the Id is saved as the Id.
  ASSERT_TRUE(List.Save());
  TWideIniFile Ini(File);
  Ini.Load();
  EXPECT_EQ(Ini.ReadString("Sch0", "ID", ""), "Named only");
  EXPECT_EQ(Ini.FindSection("Sch5"), -1);
}

TEST(SchemeList, RoundTripKeepsAwkwardValues) {
  TTempDir Dir("往返 测试");
  const std::string File = Dir.File("方案 列表.ini");
  TSchemeList List(File);
  TScheme& A = List.Add();
  A.Name = "a=b; c # [d] 名称";
  A.Description = "[Sch1] =说明= ;#";
  A.CsvFile = "城市 名.csv";
  A.HasHeader = false;
  A.SourceColumn = 3;
  A.TargetColumn = 7;
  A.MatchMode = mmWhole;
  A.Path = "样例\\子 目录";
  TScheme& B = List.Add();
  B.Name = "#starts with hash";
  const TScheme Saved = A;
  const std::string IdB = B.Id;
  ASSERT_TRUE(List.Save());

  TSchemeList Again(File);
  Again.Load();
  ASSERT_EQ(Again.Count(), 2);
  const TScheme& R = Again.Items(0);
  EXPECT_EQ(R.Id, Saved.Id);
  EXPECT_EQ(R.Name, Saved.Name);
  EXPECT_EQ(R.Description, Saved.Description);
  EXPECT_EQ(R.CsvFile, Saved.CsvFile);
  EXPECT_EQ(R.HasHeader, Saved.HasHeader);
  EXPECT_EQ(R.SourceColumn, Saved.SourceColumn);
  EXPECT_EQ(R.TargetColumn, Saved.TargetColumn);
  EXPECT_EQ(R.MatchMode, Saved.MatchMode);
  EXPECT_EQ(R.Path, Saved.Path);
  EXPECT_EQ(Again.Items(1).Name, "#starts with hash");
  EXPECT_EQ(Again.IndexOfId(IdB), 1);
}

TEST(SchemeList, AddDeleteAndLookup) {
  TSchemeList List("unused.ini");
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  char Year[8];
  std::snprintf(Year, sizeof Year, "%04u", Now.wYear);

  std::set<std::string> Suffixes;
  for (int I = 0; I < 50; ++I) {
    const TScheme& Scheme = List.Add();
    ASSERT_EQ(Scheme.Id.size(), 21u) << Scheme.Id;
    EXPECT_EQ(Scheme.Id.find_first_not_of("0123456789"), std::string::npos) << Scheme.Id;
    EXPECT_EQ(Scheme.Id.substr(0, 4), Year);
    const int Suffix = std::stoi(Scheme.Id.substr(17));
    EXPECT_GE(Suffix, 1000);
    EXPECT_LE(Suffix, 9999);
    Suffixes.insert(Scheme.Id.substr(17));
    EXPECT_EQ(Scheme.Name, "");
    EXPECT_TRUE(Scheme.HasHeader);
    EXPECT_EQ(Scheme.MatchMode, mmPartial);
  }
  EXPECT_GT(Suffixes.size(), 40u);  // random, not a counter stuck at one value

  // References handed out stay valid while other schemes come and go.
  TScheme& Third = List.Items(2);
  Third.Id = "dup";
  List.Items(4).Id = "dup";
  List.Items(5).Id = "DUP";
  EXPECT_EQ(List.IndexOfId("dup"), 2);
  EXPECT_EQ(List.IndexOfId("DUP"), 5);
  List.Delete(0);
  List.Delete(-1);
  List.Delete(List.Count());
  EXPECT_EQ(List.Count(), 49);
  EXPECT_EQ(&List.Items(1), &Third);
  EXPECT_EQ(List.IndexOfId("dup"), 1);
}

TEST(SchemeList, MissingFileAndEmptyList) {
  TTempDir Dir("空 列表");
  TSchemeList List(Dir.File("schemes.ini"));
  List.Add();
  List.Load();
  EXPECT_EQ(List.Count(), 0);
  ASSERT_TRUE(List.Save());
  EXPECT_EQ(ReadWholeFile(Dir.File("schemes.ini")), kBom);
}

// A store's file, and the only one in its folder, that a save refused
// because the file is locked leaves as it was: no partial file, no stray
// temporary one.
template <class TStore>
void ExpectRefusedSaveKeepsFile(TStore& AStore, const TTempDir& ADir, const std::string& AName) {
  const std::string File = ADir.File(AName);
  const std::string Before = ReadWholeFile(File);
  {
    test::TLockedFile Lock(File);
    ASSERT_TRUE(Lock.Valid());
    EXPECT_FALSE(AStore.Save());
  }
  EXPECT_EQ(ReadWholeFile(File), Before);
  EXPECT_EQ(DirNames(ADir.Path()), std::vector<std::string>{AName});
}

// Writes ABytes to AStore's file AFile and loads the store while the file is
// locked: the store is then marked not loaded and says why.
template <class TStore>
void ExpectLockedFileNotLoaded(TStore& AStore, const std::string& AFile, const std::string& ABytes) {
  WriteWholeFile(AFile, ABytes);
  {
    test::TLockedFile Lock(AFile);
    ASSERT_TRUE(Lock.Valid());
    AStore.Load();
  }
  EXPECT_FALSE(AStore.Loaded());
  EXPECT_EQ(AStore.LoadError(), TLang("store.file_locked"));
}

TEST(SchemeList, RefusedSaveKeepsThePreviousFile) {
  TTempDir Dir("方案 锁定");
  TSchemeList List(Dir.File("schemes.ini"));
  List.Add().Name = "kept";
  ASSERT_TRUE(List.Save());
  List.Delete(0);  // an empty list must not wipe the file when refused
  ExpectRefusedSaveKeepsFile(List, Dir, "schemes.ini");
}

// A schemes.ini that is there but cannot be read leaves the list marked not
// loaded, and such a list never writes over the file; the next Load that can
// read it brings the schemes in.
TEST(SchemeList, UnreadableFileIsNeverOverwritten) {
  TTempDir Dir("方案 读不了");
  const std::string File = Dir.File("schemes.ini");
  const std::string Bytes = kBom + "[Sch0]\r\nID=1\r\nName=mine\r\n";
  TSchemeList List(File);
  ExpectLockedFileNotLoaded(List, File, Bytes);
  EXPECT_EQ(List.Count(), 0);
  List.Add().Name = "would replace mine";
  EXPECT_FALSE(List.Save());
  EXPECT_FALSE(List.SaveIfModified());
  EXPECT_EQ(ReadWholeFile(File), Bytes);

  List.Load();
  ASSERT_TRUE(List.Loaded());
  EXPECT_EQ(List.LoadError(), "");
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List.Items(0).Name, "mine");

  WriteWholeFile(File, Bytes + std::string(kMaxReadFileBytes, '#'));
  List.Load();
  EXPECT_FALSE(List.Loaded());
  EXPECT_EQ(List.LoadError(), TLang("store.file_too_large"));
  EXPECT_EQ(List.Count(), 1) << "a failed load leaves the list as it was";
  EXPECT_FALSE(List.Save());
}

// Only a list that differs from what was last loaded or saved is written:
// a host that changed nothing leaves another host's save alone.
TEST(SchemeList, SavesOnlyWhenChanged) {
  TTempDir Dir("方案 修改");
  const std::string File = Dir.File("schemes.ini");
  WriteWholeFile(File, kBom + "[Sch0]\r\nID=1\r\nName=a\r\n");
  TSchemeList List(File);
  List.Load();
  EXPECT_FALSE(List.Modified());
  const std::string OtherHost = kBom + "[Sch0]\r\nID=9\r\nName=theirs\r\n";
  WriteWholeFile(File, OtherHost);
  EXPECT_TRUE(List.SaveIfModified());
  EXPECT_EQ(ReadWholeFile(File), OtherHost);

  List.Items(0).Description = "edited";  // fields are edited in place
  EXPECT_TRUE(List.Modified());
  EXPECT_TRUE(List.SaveIfModified());
  EXPECT_FALSE(List.Modified());
  EXPECT_NE(ReadWholeFile(File).find("Description=edited"), std::string::npos);

  List.Add();
  List.Delete(List.Count() - 1);
  EXPECT_FALSE(List.Modified()) << "back to what was saved";
  TSchemeList Fresh(Dir.File("new.ini"));
  EXPECT_FALSE(Fresh.Modified());
  Fresh.Add();
  EXPECT_TRUE(Fresh.Modified());
}

// Two hosts on one schemes.ini: each save puts only its own changes (by Id)
// onto the file as it is then, so neither drops what the other saved; the
// same scheme edited in both keeps the edit saved last, and says so.
TEST(SchemeList, SavesOwnChangesOntoWhatAnotherHostSaved) {
  TTempDir Dir("方案 两个");
  const std::string File = Dir.File("schemes.ini");
  WriteWholeFile(File, kBom + "[Sch0]\r\nID=1\r\nName=a\r\n[Sch1]\r\nID=2\r\nName=b\r\n[Sch2]\r\nID=3\r\nName=c\r\n");
  TSchemeList Here(File), There(File);
  std::vector<std::string> Trace;
  Here.SetOnTrace([&](const std::string& ALine) { Trace.push_back(ALine); });
  Here.Load();
  There.Load();
  TScheme& Kept = Here.Items(2);

  There.Items(1).Description = "theirs";
  There.Items(2).Description = "theirs too";
  There.Delete(0);
  There.Add().Name = "added there";
  ASSERT_TRUE(There.Save());

  auto Names = [](const TSchemeList& AList) {
    std::vector<std::string> Result;
    for (int I = 0; I < AList.Count(); ++I) Result.push_back(AList.Items(I).Name + "/" + AList.Items(I).Description);
    return Result;
  };
  // Nothing changed here: a refresh takes the file's list; the scheme that
  // is still there is still the same object.
  ASSERT_TRUE(Here.Refresh());
  EXPECT_EQ(Names(Here), (std::vector<std::string>{"b/theirs", "c/theirs too", "added there/"}));
  EXPECT_FALSE(Here.Modified());
  EXPECT_EQ(&Here.Items(1), &Kept);
  EXPECT_TRUE(Trace.empty());

  // Deleted here, edited both here and there, added here.
  There.Items(0).Name = "b there";
  There.Items(2).Description = "edited there";
  ASSERT_TRUE(There.Save());
  Here.Items(1).Name = "c here";
  Here.Items(2).Description = "edited here";
  Here.Delete(0);
  Here.Add().Name = "added here";
  ASSERT_TRUE(Here.SaveIfModified());
  EXPECT_FALSE(Here.Modified());
  EXPECT_EQ(Names(Here), (std::vector<std::string>{"c here/theirs too", "added there/edited here", "added here/"}));
  EXPECT_EQ(Trace, std::vector<std::string>{"scheme " + Here.Items(1).Id +
                                            " was also changed by another program; this edit kept"});
  TSchemeList Fresh(File);
  Fresh.Load();
  EXPECT_EQ(Names(Fresh), Names(Here));

  // Edited here, deleted there: the edit is kept.
  Trace.clear();
  There.Load();
  There.Delete(0);
  ASSERT_TRUE(There.Save());
  Here.Items(0).Description = "still wanted";
  ASSERT_TRUE(Here.Save());
  EXPECT_EQ(Names(Here), (std::vector<std::string>{"added there/edited here", "added here/", "c here/still wanted"}));
  EXPECT_EQ(Trace.size(), 1u);
}

// A file edited by hand may repeat an Id: each of its schemes is still told
// apart by its place among those of the same Id.
TEST(SchemeList, RepeatedIdsStayApartWhenMerged) {
  TTempDir Dir("方案 重复");
  const std::string File = Dir.File("schemes.ini");
  WriteWholeFile(File, kBom + "[Sch0]\r\nID=7\r\nName=first\r\n[Sch1]\r\nID=7\r\nName=second\r\n");
  TSchemeList Here(File), There(File);
  Here.Load();
  There.Load();
  There.Add().Name = "third";
  ASSERT_TRUE(There.Save());
  Here.Delete(0);
  ASSERT_TRUE(Here.Save());
  ASSERT_EQ(Here.Count(), 2);
  EXPECT_EQ(Here.Items(0).Name, "second");
  EXPECT_EQ(Here.Items(1).Name, "third");
}

TEST(SchemeList, MatchModeTexts) {
  EXPECT_EQ(MatchModeToStr(mmPartial), "partial");
  EXPECT_EQ(MatchModeToStr(mmWhole), "whole");
  for (const char* Text : {"partial", "Partial", " PARTIAL\t"}) EXPECT_EQ(StrToMatchMode(Text), mmPartial) << Text;
  for (const char* Text : {"whole", "", "part", "partial x"}) EXPECT_EQ(StrToMatchMode(Text), mmWhole) << Text;
}

TEST(SchemeList, CsvFullPathIsDataDirAndFile) {
  TTempDir Dir("数据 文件夹");
  SetCustomDataDir(Dir.Path());
  TScheme Scheme;
  Scheme.CsvFile = "map.csv";
  EXPECT_EQ(Scheme.CsvFullPath(), Dir.Path() + "map.csv");
  SetCustomDataDir("");
}

// ---------------------------------------------------------------------------
// Settings

void ExpectDefaults(const TAppSettings& A) {
  EXPECT_FALSE(A.CaseSensitive);
  EXPECT_TRUE(A.TrimBeforeMatch);
  EXPECT_TRUE(A.ShowSummary);
  EXPECT_TRUE(A.ConfirmLarge);
  EXPECT_EQ(A.MaxCells, 20000);
  EXPECT_FALSE(A.ReplaceAll);
  EXPECT_FALSE(A.Preview);
  EXPECT_EQ(A.Scope, rsSelection);
  EXPECT_EQ(A.TreeWidth, 220);
  EXPECT_EQ(A.DataDir, "");
  EXPECT_EQ(A.HotKeyModifiers, 3);  // Ctrl+Alt
  EXPECT_EQ(A.HotKeyVK, 82);        // R
}

TEST(Settings, MissingFileGivesDefaults) {
  TTempDir Dir("设置 缺失");
  TAppSettings Settings(Dir.File("settings.ini"));
  Settings.Load();
  ExpectDefaults(Settings);
  EXPECT_FALSE(FileExistsU(Dir.File("settings.ini")));
  EXPECT_EQ(TAppSettings().FilePath(), SettingsIniPath());
}

TEST(Settings, SavesTheLayoutAndKeepsWhatItDoesNotKnow) {
  TTempDir Dir("设置 保存");
  const std::string File = Dir.File("settings.ini");
  WriteWholeFile(File, "[ByHand]\r\nKey=1\r\n");
  TAppSettings Settings(File);
  ASSERT_TRUE(Settings.Save());
  EXPECT_EQ(ReadWholeFile(File), kBom +
                                     "[ByHand]\r\nKey=1\r\n"
                                     "[Options]\r\nCaseSensitive=False\r\nTrimBeforeMatch=True\r\nShowSummary=True\r\n"
                                     "ConfirmLarge=True\r\nMaxCells=20000\r\nReplaceAll=False\r\n"
                                     "Preview=False\r\nScope=Selection\r\n"
                                     "[Layout]\r\nTreeWidth=220\r\n"
                                     "[Paths]\r\nDataDir=\r\n"
                                     "[HotKey]\r\nModifiers=3\r\nVK=82\r\n");
}

TEST(Settings, RoundTrip) {
  TTempDir Dir("设置 往返");
  TAppSettings Settings(Dir.File("settings.ini"));
  Settings.CaseSensitive = true;
  Settings.TrimBeforeMatch = false;
  Settings.ShowSummary = false;
  Settings.ConfirmLarge = false;
  Settings.MaxCells = 5000000000LL;
  Settings.ReplaceAll = true;
  Settings.Preview = true;
  Settings.Scope = rsWorkbook;
  Settings.TreeWidth = 100;
  Settings.DataDir = "D:\\数据 [a=b];#\\";
  Settings.HotKeyModifiers = 0;
  Settings.HotKeyVK = 0;
  ASSERT_TRUE(Settings.Save());

  TAppSettings Again(Dir.File("settings.ini"));
  Again.Load();
  EXPECT_TRUE(Again.CaseSensitive);
  EXPECT_FALSE(Again.TrimBeforeMatch);
  EXPECT_FALSE(Again.ShowSummary);
  EXPECT_FALSE(Again.ConfirmLarge);
  EXPECT_EQ(Again.MaxCells, 5000000000LL);
  EXPECT_TRUE(Again.ReplaceAll);
  EXPECT_TRUE(Again.Preview);
  EXPECT_EQ(Again.Scope, rsWorkbook);
  EXPECT_EQ(Again.TreeWidth, 100);
  EXPECT_EQ(Again.DataDir, "D:\\数据 [a=b];#\\");
  EXPECT_EQ(Again.HotKeyModifiers, 0);
  EXPECT_EQ(Again.HotKeyVK, 0);
}

TEST(Settings, ReadingRules) {
  TTempDir Dir("设置 规则");
  const std::string File = Dir.File("settings.ini");
  struct TCase {
    const char* Ini;
    int64_t MaxCells;
    int32_t TreeWidth;
    bool CaseSensitive;
    bool ReplaceAll = false;
  } Cases[] = {
      {"[Options]\r\nMaxCells=0\r\n", 1, 220, false},
      {"[Options]\r\nMaxCells=-5\r\n", 1, 220, false},
      {"[Options]\r\nMaxCells = 0 \r\n", 1, 220, false},
      {"[Options]\r\nMaxCells=lots\r\n", 20000, 220, false},
      {"[Layout]\r\nTreeWidth=99\r\n", 20000, 220, false},
      {"[Layout]\r\nTreeWidth=100\r\n", 20000, 100, false},
      {"[layout]\r\ntreewidth=wide\r\n", 20000, 220, false},
      {"[Options]\r\nCaseSensitive=yes\r\n", 20000, 220, false},
      {"[Options]\r\nCaseSensitive=Yes\r\n", 20000, 220, true},
      {"[Options]\r\nCaseSensitive=on\r\n", 20000, 220, true},
      {"[Options]\r\nCaseSensitive=\r\n", 20000, 220, false},
      {"[Options]\r\nMaxCells=7\r\nReplaceAll=True\r\n", 7, 220, false, true},
      {"[Options]\r\nReplaceAll=False\r\n", 20000, 220, false, false},
      {"[Options]\r\nReplaceAll=maybe\r\n", 20000, 220, false, false},
  };
  for (const TCase& Case : Cases) {
    WriteWholeFile(File, Case.Ini);
    TAppSettings Settings(File);
    Settings.Load();
    EXPECT_EQ(Settings.MaxCells, Case.MaxCells) << Case.Ini;
    EXPECT_EQ(Settings.TreeWidth, Case.TreeWidth) << Case.Ini;
    EXPECT_EQ(Settings.CaseSensitive, Case.CaseSensitive) << Case.Ini;
    EXPECT_EQ(Settings.ReplaceAll, Case.ReplaceAll) << Case.Ini;
  }

  // A value that does not convert keeps what the object held before.
  WriteWholeFile(File, "[Layout]\r\nTreeWidth=wide\r\n[HotKey]\r\nVK=x\r\n");
  TAppSettings Settings(File);
  Settings.TreeWidth = 300;
  Settings.HotKeyVK = 65;
  Settings.Load();
  EXPECT_EQ(Settings.TreeWidth, 300);
  EXPECT_EQ(Settings.HotKeyVK, 65);
}

// The scope by its name (exactly as written); a name this version does not
// know runs on the selection and stays in the file until another scope is
// chosen, as does a file that has none.
TEST(Settings, ScopeAndPreviewRoundTripWithUnknownValues) {
  TTempDir Dir("设置 范围");
  const std::string File = Dir.File("settings.ini");
  struct TCase {
    const char* Lines;
    TReplaceScope Scope;
    bool Preview;
  } Cases[] = {
      {"", rsSelection, false},
      {"Scope=Sheet\r\nPreview=True\r\n", rsSheet, true},
      {"Scope=Workbook\r\n", rsWorkbook, false},
      {"Scope=Selection\r\nPreview=False\r\n", rsSelection, false},
      {"Scope=Galaxy\r\nPreview=perhaps\r\n", rsSelection, false},
      {"Scope=sheet\r\n", rsSelection, false},
      {"Scope=\r\n", rsSelection, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Lines);
    const std::string Ini = "[Options]\r\nMaxCells=7\r\n" + std::string(Case.Lines);
    WriteWholeFile(File, Ini);
    TAppSettings Settings(File);
    Settings.Load();
    EXPECT_EQ(Settings.Scope, Case.Scope);
    EXPECT_EQ(Settings.Preview, Case.Preview);
    // Saving with another value changed keeps the file's scope line as it was.
    Settings.MaxCells = 8;
    ASSERT_TRUE(Settings.Save());
    const std::string Saved = ReadWholeFile(File);
    if (*Case.Lines && std::string(Case.Lines).rfind("Scope=", 0) == 0) {
      const std::string Line(Case.Lines, std::string(Case.Lines).find("\r\n") + 2);
      EXPECT_NE(Saved.find(Line), std::string::npos) << Saved;
    }
    EXPECT_EQ(Settings.Scope, Case.Scope);
  }

  // Choosing a scope writes its name over the unknown one.
  WriteWholeFile(File, "[Options]\r\nScope=Galaxy\r\n");
  TAppSettings Settings(File);
  Settings.Load();
  Settings.Scope = rsSheet;
  Settings.Preview = true;
  ASSERT_TRUE(Settings.Save());
  TAppSettings Again(File);
  Again.Load();
  EXPECT_EQ(Again.Scope, rsSheet);
  EXPECT_TRUE(Again.Preview);
  const std::string Saved = ReadWholeFile(File);
  EXPECT_NE(Saved.find("Scope=Sheet\r\n"), std::string::npos) << Saved;
  EXPECT_EQ(Saved.find("Galaxy"), std::string::npos) << Saved;
}

// A second host reading settings.ini while this one saves must always find
// a whole file, old or new: never a missing, empty or half-written one.
TEST(Settings, ReaderNeverSeesAPartialFile) {
  TTempDir Dir("设置 并发");
  const std::string File = Dir.File("settings.ini");
  TAppSettings Short(File), Long(File);
  Long.DataDir = std::string(200000, 'x');
  ASSERT_TRUE(Short.Save());
  const std::string ShortBytes = ReadWholeFile(File);
  ASSERT_TRUE(Long.Save());
  const std::string LongBytes = ReadWholeFile(File);

  std::atomic<bool> Done{false};
  std::atomic<int> Reads{0}, Bad{0};
  std::thread Reader([&] {
    std::string Data;
    while (!Done) {
      if (ReadFileBytesU(File, Data)) {
        ++Reads;
        if (Data != ShortBytes && Data != LongBytes) ++Bad;
      } else if (!FileExistsU(File)) {
        ++Bad;
      }
      Sleep(1);
    }
  });
  // A save may be refused while the reader holds the file; then the file
  // must still hold what the last successful save wrote.
  int Saved = 0;
  const std::string* Last = &LongBytes;
  for (int I = 0; I < 100; ++I) {
    const bool Even = I % 2 == 0;
    // Each one changes the folder from what the file holds, as a user would.
    TAppSettings& Saver = Even ? Short : Long;
    Saver.Load();
    Saver.DataDir = Even ? "" : std::string(200000, 'x');
    if (Saver.Save()) {
      ++Saved;
      Last = Even ? &ShortBytes : &LongBytes;
    }
  }
  Done = true;
  Reader.join();
  EXPECT_EQ(Bad, 0);
  EXPECT_GT(Saved, 0);
  EXPECT_GT(Reads, 0);
  EXPECT_EQ(ReadWholeFile(File), *Last);
}

// Two hosts on one settings.ini: a save writes only this object's changed
// values onto the file as it is now, keeps what it does not know, and
// writes nothing when nothing changed.
TEST(Settings, SavesOwnChangesOntoWhatAnotherHostSaved) {
  TTempDir Dir("设置 两个");
  const std::string File = Dir.File("settings.ini");
  TAppSettings Here(File), There(File);
  ASSERT_TRUE(Here.Save());
  There.Load();
  There.TreeWidth = 300;
  There.DataDir = "D:\\theirs";
  ASSERT_TRUE(There.Save());
  WriteWholeFile(File, ReadWholeFile(File) + "; by hand\r\n[Mine]\r\nKey=1\r\n");

  const std::string Before = ReadWholeFile(File);
  ASSERT_TRUE(Here.Save());
  EXPECT_EQ(ReadWholeFile(File), Before) << "nothing changed here";
  EXPECT_EQ(Here.TreeWidth, 300);

  Here.MaxCells = 7;
  Here.DataDir = "D:\\mine";
  ASSERT_TRUE(Here.Save());
  TAppSettings Fresh(File);
  Fresh.Load();
  EXPECT_EQ(Fresh.MaxCells, 7);
  EXPECT_EQ(Fresh.DataDir, "D:\\mine");
  EXPECT_EQ(Fresh.TreeWidth, 300);
  TWideIniFile Ini(File);
  Ini.Load();
  EXPECT_EQ(Ini.ReadString("Mine", "Key", ""), "1");
}

TEST(Settings, RefusedSaveKeepsThePreviousFile) {
  TTempDir Dir("设置 锁定");
  TAppSettings Settings(Dir.File("settings.ini"));
  ASSERT_TRUE(Settings.Save());
  Settings.MaxCells = 7;
  ExpectRefusedSaveKeepsFile(Settings, Dir, "settings.ini");
}

// Defaults must not replace the user's settings just because the file could
// not be read for a moment.
TEST(Settings, UnreadableFileIsNeverOverwritten) {
  TTempDir Dir("设置 读不了");
  const std::string File = Dir.File("settings.ini");
  const std::string Bytes = kBom + "[Options]\r\nMaxCells=5\r\n";
  TAppSettings Settings(File);
  ExpectLockedFileNotLoaded(Settings, File, Bytes);
  EXPECT_EQ(Settings.MaxCells, 20000);
  Settings.TreeWidth = 300;
  EXPECT_FALSE(Settings.Save());
  EXPECT_EQ(ReadWholeFile(File), Bytes);

  Settings.Load();
  EXPECT_TRUE(Settings.Loaded());
  EXPECT_EQ(Settings.MaxCells, 5);
  EXPECT_TRUE(Settings.Save());
}

}  // namespace
}  // namespace mvn
