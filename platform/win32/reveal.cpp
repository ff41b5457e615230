// Revealing files: one file-manager window on the folder with the items selected.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
// clang-format on

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"

namespace mv::sys {

namespace {

struct ItemList {
  PIDLIST_ABSOLUTE list = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ItemList(ItemList&& o) noexcept : list(o.list) { o.list = nullptr; }
  ~ItemList() {
    if (list) ILFree(list);
  }
};

Result<ItemList> item_list(const std::filesystem::path& path) {
  ItemList out;
  out.list = ILCreateFromPathW(path.c_str());
  if (!out.list)
    return fail("Failed to convert path '" + win32::narrow(path.native()) + "' to ITEMIDLIST");
  return out;
}

}  // namespace

Result<void> reveal(const std::filesystem::path& folder,
                    const std::vector<std::filesystem::path>& items) {
  // Initialised for this thread and never undone: the thread may be a pool worker.
  (void)CoInitialize(nullptr);
  auto parent = item_list(folder);
  if (!parent) return std::unexpected(parent.error());
  std::vector<ItemList> children;
  std::vector<PCUITEMID_CHILD> pointers;
  for (const auto& item : items) {
    auto child = item_list(item);
    if (!child) return std::unexpected(child.error());
    pointers.push_back(reinterpret_cast<PCUITEMID_CHILD>(child->list));
    children.push_back(std::move(*child));
  }
  const HRESULT hr = SHOpenFolderAndSelectItems(parent->list, static_cast<UINT>(pointers.size()),
                                                pointers.data(), 0);
  if (FAILED(hr)) return std::unexpected(win32::hresult_error(hr));
  return {};
}

}  // namespace mv::sys
