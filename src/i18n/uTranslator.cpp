/*
 * Holds a fixed catalogue of interface texts, each keyed by a dotted name and given in Simplified
 * Chinese and in English, and serves lookups from it. A translator settles its locale once, when
 * it is built: a registry override wins, otherwise the Windows user language decides. TLang and
 * LocaleCode go through one global translator that EnsureTranslator creates on first use and
 * FreeTranslator deletes. Because of that, the language stays fixed until the translator is freed
 * and recreated. The index accessors expose the raw catalogue rows, for example so that every key
 * can be walked and its two texts compared.
 */
#include "i18n/uTranslator.h"

#include <windows.h>

#include <iterator>

#include "base/uHandles.h"
#include "base/uUnicode.h"

namespace mvn {

namespace {

// One catalogue row. All three fields point to string literals with static lifetime, so lookups
// can copy from them at any time, even during unload.
struct TCatalogueEntry {
  // A dotted key; its prefix groups the texts of one window or area. T compares it byte for byte
  // and in full length, so case matters and a key that is only a prefix of another never matches.
  const char* Key;
  // The UTF-8 text that T returns for every locale other than loEn.
  const char* Zh;
  // The English text, returned only when the locale is loEn.
  const char* En;
};

// Texts that are followed by more (a path, an error message) carry their own
// colon and, where one is wanted, the trailing blank: callers concatenate
// directly. "%d" / "%s" are filled by the caller; "&" marks an accelerator.
constexpr TCatalogueEntry CCatalogue[] = {
    {"about.title",
     "关于",
     "About"},
    {"about.checkUpdate",
     "检查更新(&U)",
     "Check Update (&U)"},
    {"about.checking",
     "检查中…",
     "Checking…"},
    {"about.website",
     "官网",
     "Website"},
    {"about.email",
     "邮箱",
     "Email"},
    {"about.checkFailed",
     "检查更新失败",
     "Check update failed"},
    {"about.privacyPolicy",
     "隐私政策(&P)",
     "Privacy Policy (&P)"},
    {"update.title",
     "发现新版本",
     "Update available"},
    {"update.downloading",
     "正在下载…",
     "Downloading…"},
    {"update.later",
     "稍后(&L)",
     "Later (&L)"},
    {"update.checking",
     "正在检查更新…",
     "Checking for updates…"},
    {"update.current",
     "当前版本",
     "Current version"},
    {"update.new",
     "最新版本",
     "Latest version"},
    {"update.download",
     "下载(&D)",
     "Download (&D)"},
    {"update.please_wait",
     "请稍候…",
     "Please wait…"},
    {"update.cancel",
     "取消(&C)",
     "Cancel (&C)"},
    {"update.latest",
     "已是最新版本",
     "Already up to date"},
    {"common.ok",
     "确定(&O)",
     "OK (&O)"},
    {"common.cancel",
     "取消(&C)",
     "Cancel (&C)"},
    {"common.close",
     "关闭(&L)",
     "Close (&L)"},
    {"common.yes",
     "是(&Y)",
     "Yes (&Y)"},
    {"common.no",
     "否(&N)",
     "No (&N)"},
    {"common.prompt",
     "提示",
     "Prompt"},
    {"common.copy",
     "复制(&C)",
     "Copy (&C)"},
    {"tb.batch_replace",
     "批量替换",
     "Batch Replace"},
    {"tb.batch_replace_tip",
     "选择替换方案并批量替换当前选中单元格",
     "Select scheme and batch replace selected cells"},
    {"tb.scheme_manage",
     "方案管理",
     "Scheme Manager"},
    {"tb.scheme_manage_tip",
     "新建、编辑、删除批量替换方案",
     "Create, edit, delete batch replace schemes"},
    {"tb.settings",
     "设置",
     "Settings"},
    {"tb.settings_tip",
     "调整匹配与提示等选项",
     "Adjust matching and prompt options"},
    {"tb.about",
     "关于",
     "About"},
    {"tb.about_tip",
     "关于 Morvane",
     "About Morvane"},
    {"ribbon.tab",
     "Morvane",
     "Morvane"},
    {"ribbon.group",
     "批量替换",
     "Batch Replace"},
    {"ribbon.replace",
     "执行替换",
     "Run Replace"},
    {"ribbon.replace_tip",
     "选择替换方案并批量替换当前选中单元格",
     "Select scheme and batch replace selected cells"},
    {"ribbon.scheme",
     "方案管理",
     "Scheme Manager"},
    {"ribbon.scheme_tip",
     "新建、编辑、删除批量替换方案",
     "Create, edit, delete batch replace schemes"},
    {"ribbon.settings",
     "设置",
     "Settings"},
    {"ribbon.settings_tip",
     "调整匹配与提示等选项",
     "Adjust matching and prompt options"},
    {"ribbon.about",
     "关于",
     "About"},
    {"ribbon.about_tip",
     "关于 Morvane",
     "About Morvane"},
    {"ss.title",
     "选择替换方案",
     "Select Replace Scheme"},
    {"ss.col_name",
     "方案名称",
     "Scheme Name"},
    {"ss.col_desc",
     "说明",
     "Description"},
    {"ss.all",
     "全部方案",
     "All Schemes"},
    {"ss.placeholder",
     "搜索...",
     "Search..."},
    {"sm.title",
     "方案管理",
     "Scheme Manager"},
    {"sm.col_name",
     "名称",
     "Name"},
    {"sm.col_desc",
     "说明",
     "Description"},
    {"sm.col_csv",
     "CSV文件",
     "CSV File"},
    {"sm.col_source",
     "源列",
     "Source Col"},
    {"sm.col_target",
     "目标列",
     "Target Col"},
    {"sm.col_path",
     "路径",
     "Path"},
    {"sm.btn_new",
     "新建(&N)",
     "New (&N)"},
    {"sm.btn_edit",
     "编辑(&E)",
     "Edit (&E)"},
    {"sm.btn_delete",
     "删除(&D)",
     "Delete (&D)"},
    {"sm.btn_open_dir",
     "打开数据目录(&O)",
     "Open Data Dir (&O)"},
    {"sm.btn_close",
     "关闭(&C)",
     "Close (&C)"},
    {"sm.select_first",
     "请先在列表中选择一个方案。",
     "Please select a scheme from the list first."},
    {"sm.confirm_delete",
     "确认删除",
     "Confirm Delete"},
    {"sm.delete_msg",
     "确定要删除方案\"%s\"吗？",
     "Delete scheme \"%s\"?"},
    {"sm.data_dir_missing",
     "数据目录不存在。",
     "Data directory does not exist."},
    {"se.title",
     "编辑方案",
     "Edit Scheme"},
    {"se.name",
     "名称：",
     "Name:"},
    {"se.desc",
     "说明：",
     "Description:"},
    {"se.path",
     "路径：",
     "Path:"},
    {"se.path_hint",
     "多级路径用 \\ 分隔，如：总公司\\华东区",
     "Separate multi-level paths with \\, e.g.: Corp\\East"},
    {"se.csv_file",
     "CSV 文件：",
     "CSV File:"},
    {"se.browse",
     "浏览导入…(&B)",
     "Browse & Import…"},
    {"se.source_col",
     "源字段列：",
     "Source Column:"},
    {"se.target_col",
     "目标字段列：",
     "Target Column:"},
    {"se.preview",
     "替换预览：",
     "Replace Preview:"},
    {"se.error_csv",
     "读取 CSV 失败",
     "Failed to read CSV"},
    {"se.import_title",
     "选择要导入的 CSV 文件",
     "Select CSV file to import"},
    {"se.file_exists",
     "文件已存在",
     "File already exists"},
    {"se.file_exists_msg",
     "数据目录中已存在同名文件\"%s\"，是否覆盖？",
     "File \"%s\" already exists in data dir, overwrite?"},
    {"se.copy_failed",
     "复制失败",
     "Copy failed"},
    {"se.copy_failed_msg",
     "无法复制 CSV 文件到数据目录：%s",
     "Cannot copy CSV to data dir: %s"},
    {"se.enter_name",
     "请输入方案名称。",
     "Please enter a scheme name."},
    {"se.name_exists",
     "已存在同名方案\"%s\"，请更换名称。",
     "Scheme \"%s\" already exists, choose another name."},
    {"se.select_csv",
     "请选择方案对应的 CSV 文件。",
     "Please select a CSV file for the scheme."},
    {"se.select_columns",
     "请选择源字段列和目标字段列。",
     "Please select source and target columns."},
    {"se.same_column",
     "源字段列与目标字段列不能相同。",
     "Source and target columns cannot be the same."},
    {"cfg.title",
     "设置",
     "Settings"},
    {"cfg.data_dir",
     "CSV 存放路径：",
     "CSV storage path:"},
    {"cfg.browse",
     "浏览(&B)",
     "Browse (&B)"},
    {"cfg.data_dir_hint",
     "默认路径：当前安装目录下的 Data 子目录",
     "Default: Data subdirectory under install path"},
    {"cfg.hotkey",
     "全局快捷键：",
     "Global hotkey:"},
    {"cfg.hotkey_hint",
     "点击后按键盘组合键设置，留空禁用",
     "Press key combination to set, leave empty to disable"},
    {"cfg.clear_hotkey",
     "清除(&E)",
     "Clear (&C)"},
    {"ro.title",
     "替换选项",
     "Replace Options"},
    {"ro.case_sensitive",
     "区分大小写",
     "Case sensitive"},
    {"ro.trim",
     "去除首尾空格",
     "Trim whitespace"},
    {"ro.partial_match",
     "部分匹配（取消勾选为整词匹配）",
     "Partial match (uncheck for whole match)"},
    {"ro.show_summary",
     "替换后显示摘要",
     "Show summary after replace"},
    {"ro.confirm_large",
     "大量单元格确认",
     "Confirm large selection"},
    {"ro.max_cells",
     "最大单元格数：",
     "Max cells:"},
    {"app.confirm_execute",
     "确认执行",
     "Confirm"},
    {"app.large_selection",
     "当前选区共有 %d 个单元格，数据量较大。是否继续？",
     "Selection has %d cells, which is large. Continue?"},
    {"app.replace_done",
     "替换完成",
     "Replace Complete"},
    {"app.scheme_name",
     "方案：%s",
     "Scheme: %s"},
    {"app.areas",
     "选区区域数：%d",
     "Areas: %d"},
    {"app.cells_read",
     "读取单元格：%d",
     "Cells read: %d"},
    {"app.cells_matched",
     "匹配单元格：%d",
     "Cells matched: %d"},
    {"app.cells_replaced",
     "实际替换单元格：%d",
     "Cells replaced: %d"},
    {"app.error",
     "操作失败",
     "Operation failed"},
    {"re.read_fail",
     "读取区域行列失败：",
     "Failed to read range rows/cols:"},
    {"re.write_fail",
     "写回 Excel 失败：",
     "Failed to write back to Excel:"},
    {"re.no_scheme",
     "未指定替换方案。",
     "No replace scheme specified."},
    {"re.no_csv",
     "方案对应的 CSV 文件不存在：",
     "CSV file for scheme does not exist:"},
    {"re.source_col_err",
     "源字段列号超出 CSV 的列数（共 %d 列）。",
     "Source column index exceeds CSV column count (%d cols)."},
    {"re.target_col_err",
     "目标字段列号超出 CSV 的列数（共 %d 列）。",
     "Target column index exceeds CSV column count (%d cols)."},
    {"re.no_selection",
     "无法获取当前选区，请先在 Excel 中选择要替换的单元格区域。",
     "Cannot get selection, please select cells in Excel first."},
    {"re.empty_selection",
     "当前没有选中的单元格区域。",
     "No cells selected."},
    {"re.execute_fail",
     "替换执行失败：",
     "Replace execution failed:"},
    {"csv.read_fail",
     "无法读取 CSV 文件：",
     "Cannot read CSV file:"},
    {"csv.col_header",
     "第%d列",
     "Column %d"},
    {"gl.unhandled",
     "发生未处理的异常：",
     "Unhandled exception:"},
    {"gl.type",
     "类型：",
     "Type:"},
    {"gl.message",
     "消息：",
     "Message:"},
    {"se.open_dir",
     "打开数据目录(&D)",
     "Open Data Dir (&D)"},
    {"se.preview_empty",
     "（请先选择 CSV 文件）",
     "(Select a CSV file first)"},
    {"se.preview_stats",
     "CSV 共 %d 行，%d 列；表头：是",
     "CSV: %d rows, %d columns; header: yes"},
    {"se.preview_limit",
     "（预览仅显示前 30 条）",
     "(Preview shows first 30 rows only)"},
    {"se.csv_filter",
     "CSV 文件 (*.csv)|*.csv|所有文件 (*.*)|*.*",
     "CSV files (*.csv)|*.csv|All files (*.*)|*.*"},
    {"gl.source",
     "来源：",
     "Source: "},
    {"gl.error_title",
     "Morvane 异常",
     "Morvane Error"},
    {"gl.sample_fail_title",
     "创建示例数据失败",
     "Failed to create sample data"},
    {"gl.sample_fail_write",
     "无法写入文件：%s",
     "Cannot write file: %s"},
    {"app.sample_name",
     "示例：地名中英对照",
     "Sample: Chinese-English City Names"},
    {"app.sample_desc",
     "将常用中国城市中文名替换为英文名（演示用，可在方案管理中删除）",
     "Replaces common Chinese city names with English (demo, can be deleted in Scheme Manager)"},
    {"app.sample_path",
     "示例",
     "Sample"},
    {"app.sample_csv",
     "示例_地名中英替换.csv",
     "sample_city_names.csv"},
    {"app.sample_header",
     "源值,目标值",
     "Source,Target"},
    {"csv.file_missing",
     "CSV 文件不存在：",
     "CSV file does not exist: "},
    {"store.schemes_unreadable",
     "无法读取方案文件：",
     "The scheme file could not be read: "},
    {"store.settings_unreadable",
     "无法读取设置文件：",
     "The settings file could not be read: "},
    {"store.file_missing",
     "文件不存在。",
     "The file does not exist."},
    {"store.file_locked",
     "文件正被其他程序占用。",
     "The file is in use by another program."},
    {"store.file_too_large",
     "文件超过 16 MiB 的上限。",
     "The file is larger than the 16 MiB limit."},
    {"store.file_read_error",
     "读取出错（系统错误 %d）。",
     "Read error (system error %d)."},
    {"re.no_data_rows",
     "CSV 文件没有可用的数据行。",
     "CSV file has no usable data rows."},
    {"about.privacy_res_missing",
     "未找到隐私政策资源。",
     "Privacy policy resource not found."},
    {"about.privacy_load_fail",
     "加载隐私政策资源失败。",
     "Failed to load privacy policy resource."},
    {"ro.replace_all",
     "替换单元格内所有列出的值",
     "Replace every listed value in a cell"},
    {"app.formula_kept",
     "保留的公式单元格：%d",
     "Formula cells kept: %d"},
    {"app.errors_skipped",
     "跳过的错误值单元格：%d",
     "Error cells skipped: %d"},
    {"app.not_written",
     "未能写入的单元格：%d（%s）",
     "Cells not written: %d (%s)"},
    {"re.text_not_kept",
     "单元格未保留写入的文本。",
     "The cell does not keep the text written to it."},
    {"update.plain_http",
     "此结果来自未加密的连接，请从官网下载新版本。",
     "This answer came over an unencrypted connection. Please download the new version from the web site."},
    {"update.start_failed",
     "无法启动安装程序：",
     "Cannot start the installer: "},
};

// Fixed at compile time. Each index accessor compares against it, so an index at or past the end
// yields nullptr instead of reading beyond the array.
constexpr size_t CCatalogueCount = std::size(CCatalogue);

// Raw pointer rather than a smart one: TLang may run from other objects'
// destructors during unload, after a static smart pointer would already be
// gone. A translator recreated that late is left to the process exit.
TTranslator* GTranslator = nullptr;

// The registry override, converted to UTF-8; empty when it cannot be read.
// The value's type is not checked. Values that do not fit in 32 UTF-16 units
// (terminator included) are treated as absent.
std::string ReadLocaleOverride() {
  // Put hands the wrapper's handle slot to RegOpenKeyExW, and Get passes that handle on to the
  // query below.
  TRegKey Key;
  // A key that does not exist or cannot be opened for reading yields the empty string, which
  // DetectLocale treats as "no override".
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, KEY_READ, Key.Put()) != ERROR_SUCCESS) return {};
  // Zero-filled, so a short value that was stored without a terminator is still followed by NULs
  // inside the buffer.
  wchar_t Buffer[32] = {};
  // Size goes in as a byte count, 64 here for 32 units, and comes back as the number of bytes
  // actually stored. For example, "en" stored with its terminator returns 6.
  DWORD Size = sizeof(Buffer);
  // The type pointer is null, so whatever bytes are stored are read into the text buffer as they
  // are.
  if (RegQueryValueExW(Key.Get(), L"Locale", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(Buffer), &Size) != ERROR_SUCCESS)
    return {};
  // The stored data need not be terminated: stop at the first NUL or at the
  // end of what was read, whichever comes first.
  size_t Limit = Size / sizeof(wchar_t);
  // On success Size cannot exceed what was passed in, so this clamp only keeps the scan inside
  // Buffer. An odd byte count loses its last half unit in the division above: 7 bytes give 3
  // units.
  if (Limit > std::size(Buffer)) Limit = std::size(Buffer);
  // Example: Size 6 gives Limit 3; the scan stops at the NUL in unit 2, so Length is 2 and the
  // result is "en".
  size_t Length = 0;
  while (Length < Limit && Buffer[Length] != L'\0') ++Length;
  // No trimming or case folding happens here, so "EN" or "en " will not match in DetectLocale.
  return WideToUtf8(std::wstring_view(Buffer, Length));
}

}  // namespace

// The registry override decides only when it is exactly "zh" or "en". Anything else, including the
// empty string, "EN" or "fr", falls through to the Windows user language.
TLocale DetectLocale() {
  try {
    const std::string Override = ReadLocaleOverride();
    // A recognised override returns at once, so the Windows language is never consulted.
    if (Override == "zh") return loZh;
    if (Override == "en") return loEn;
  } catch (...) {
    // Only allocation can fail here; fall back to the Windows language.
  }
  // Low byte 4 is Chinese in every variant; all of them get the simplified
  // texts.
  if ((GetUserDefaultLangID() & 0xFF) == LANG_CHINESE) return loZh;
  // Every language that is not Chinese gets English.
  return loEn;
}

// Reads the registry and the system language once. A later change to the override reaches only
// translators built after it, and the global one lasts until FreeTranslator.
TTranslator::TTranslator() : FLocale(DetectLocale()) {}

// A fixed locale with no registry read; loEn selects English, and any other value selects the
// Chinese texts.
TTranslator::TTranslator(TLocale ALocale) : FLocale(ALocale) {}

// Scans the whole catalogue on every call and returns a fresh copy from the first row whose key
// matches. An unknown key comes back as the key itself, so a mistyped key shows up on screen as
// its own name rather than as an empty label.
std::string TTranslator::T(std::string_view AKey) const {
  for (const TCatalogueEntry& Entry : CCatalogue) {
    // string_view compares against the whole literal, so "ss" does not match "ss.title".
    if (AKey == Entry.Key) return FLocale == loEn ? Entry.En : Entry.Zh;
  }
  // The echoed key is also what callers get for a key that no catalogue row holds.
  return std::string(AKey);
}

// Creates the shared translator on first use, which fixes the locale for all later lookups. If new
// throws, GTranslator stays null and the next call tries again.
void EnsureTranslator() {
  // Only the first call reads the registry; after that this is just a pointer test.
  if (!GTranslator) GTranslator = new TTranslator();
}

// Deleting null does nothing, so repeated calls are harmless. Resetting the pointer lets a later
// TLang build a new translator, which reads the locale afresh.
void FreeTranslator() {
  delete GTranslator;
  GTranslator = nullptr;
}

// No exception leaves this function. The first try covers both creating the translator and the
// lookup, and the second covers copying the key.
std::string TLang(std::string_view AKey) {
  try {
    EnsureTranslator();
    // A null GTranslator cannot reach this line: EnsureTranslator either sets it or throws into
    // the handler below.
    return GTranslator->T(AKey);
  } catch (...) {
  }
  // Fallback when creating the translator or copying the text failed: the key itself, as for an
  // unknown key.
  try {
    return std::string(AKey);
  } catch (...) {
    // Last resort when even the copy of the key fails: an empty text.
    return {};
  }
}

// Unlike TLang, this lets an allocation failure in EnsureTranslator reach the caller.
std::string LocaleCode() {
  EnsureTranslator();
  // Any locale other than loZh is reported as "en".
  return GTranslator->Locale() == loZh ? "zh" : "en";
}

// The row count. Valid indices for the three accessors below run from 0 to this value minus one.
size_t CatalogueCount() { return CCatalogueCount; }

// The key of row AIndex, or nullptr past the end. The Zh and En accessors below use the same index
// for the same row.
const char* CatalogueKey(size_t AIndex) {
  return AIndex < CCatalogueCount ? CCatalogue[AIndex].Key : nullptr;
}

// The Chinese text of row AIndex, whatever the current locale; nullptr past the end.
const char* CatalogueZh(size_t AIndex) {
  return AIndex < CCatalogueCount ? CCatalogue[AIndex].Zh : nullptr;
}

// The English text of row AIndex, whatever the current locale; nullptr past the end.
const char* CatalogueEn(size_t AIndex) {
  return AIndex < CCatalogueCount ? CCatalogue[AIndex].En : nullptr;
}

}  // namespace mvn
