// Links planted the way another local account would: made from the Linux side
// of Wine, where a symbolic link to a folder shows as a reparse point and one
// to a file does not, and where a hard link gives a file a second name.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// The Linux path of a Windows path (Wine's own translation); throws
// std::runtime_error when there is none.
std::string unix_path(const std::wstring& path);

// The Linux path of a Windows path in single quotes, for a shell command line.
std::string shell_quoted(const std::wstring& path);

// `link` becomes a symbolic link to `target`, which need not exist. Throws
// std::runtime_error when the link cannot be made.
void make_symbolic_link(const std::wstring& link, const std::wstring& target);

// Many symbolic links at once, each (link, target), by one Linux shell.
void make_symbolic_links(const std::vector<std::pair<std::wstring, std::wstring>>& links);

// `link` becomes a second name of the existing file `target`.
void make_hard_link(const std::wstring& link, const std::wstring& target);

// Writes `text` (no quote characters) into the file `relative` (a Linux path
// with "/") below the existing `folder`, making its folders when missing, with
// the names exactly as given: on the Linux side, names that differ only in
// case are different names, while Wine's own calls may find the other one.
void make_linux_file(const std::wstring& folder, const std::string& relative, const std::string& text);

// Renames `from` to `to` (a file or a folder) from the Linux side, where the
// handles held on it or above it do not stop the rename.
void move_on_linux(const std::wstring& from, const std::wstring& to);

// Removes a link (not what it points at); nothing when there is none.
void remove_link(const std::wstring& link);

// Makes `path` a file of `size` bytes with nothing written in it (Linux's
// truncate -s: a sparse file, whatever its apparent size).
void make_sparse_file(const std::wstring& path, unsigned long long size);

} // namespace zvtest
