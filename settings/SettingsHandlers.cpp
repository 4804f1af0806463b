/*
 * Keeps a registry of settings files in name order and serves from it the editor tables of every
 * file and the read views of the files that have any. Both lists are built once, on their first
 * call, from the registry as it stands then, so every registration must come before that.
 * BindSettingsHandlers binds each editor table to the form, then fits editors to their text and
 * selects the first relay.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main.h"
#include "settings/EditorFit.h"
#include "settings/RelayViews.h"
#include "settings/SettingEditors.h"

namespace {

std::vector<SettingsFile>& Registry() {
  // A function-local static is built on first use, so registrations made from other files' static
  // initializers find it ready whatever the order of linking.
  static std::vector<SettingsFile> files;
  return files;
}

}  // namespace

bool RegisterSettingsFile(const SettingsFile& file) {
  std::vector<SettingsFile>& files = Registry();
  // In name order: registration follows the order of linking, binding must not.
  const auto at = std::upper_bound(files.begin(), files.end(), file, [](const SettingsFile& a, const SettingsFile& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  files.insert(at, file);
  return true;
}

std::span<const SettingsFile> SettingsFiles() { return Registry(); }

std::span<const std::span<const EditorDecl>> SettingsEditorTables() {
  static const std::vector<std::span<const EditorDecl>> tables = [] {
    std::vector<std::span<const EditorDecl>> all;
    for (const SettingsFile& file : SettingsFiles()) all.push_back(file.editors());
    return all;
  }();
  return tables;
}

std::span<const std::span<const ReadView* const>> SettingsReadViews() {
  static const std::vector<std::span<const ReadView* const>> views = [] {
    std::vector<std::span<const ReadView* const>> all;
    for (const SettingsFile& file : SettingsFiles())
      if (!file.views().empty()) all.push_back(file.views());
    return all;
  }();
  return views;
}

// Every settings file's editor table, bound by one routine.
void TForm_Main::BindSettingsHandlers() {
  for (std::span<const EditorDecl> rows : SettingsEditorTables()) BindEditors(*this, rows);
  FitEditorsToText(*this);
  SelectFirstRelay(*this);
}
