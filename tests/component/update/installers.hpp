/*
 * Builds real installers once per suite with makensis, wixl, zip and python3, and keeps their
 * bytes as strings for the installation tests. The constructor's order matters: tiny.nsi is
 * written and compiled first, the MSI then packs that same tiny.nsi as its one file, and the
 * archives are zipped from copies staged under z/. Every tool run goes through expect_ok, so a
 * missing or failing tool makes construction throw instead of leaving an empty package.
 */
#pragma once
// Installers made by the real tools (makensis, wixl, zip) for the installation tests.
#include <stdexcept>
#include <string>
#include <vector>

#include "peers.hpp"

namespace mv::testing {

// Installers built once per suite: an NSIS exe, an MSI and archives around them.
struct Packages {
  // Declared first, so it is destroyed last, after the strings; its destructor removes every file
  // built here.
  TempDir dir;
  std::string nsis, msi, zip_exe, zip_msi, zip_nested, zip_both, zip_escape, zip_folder_exe;

  Packages() {
    write_file(dir / "tiny.nsi",
               "OutFile \"setup.exe\"\nUnicode true\nSilentInstall silent\n"
               "RequestExecutionLevel user\nSection\nSectionEnd\n");
    // "-V1" keeps makensis to errors only; OutFile puts setup.exe in dir, where it is read back
    // below.
    expect_ok(run_command({"makensis", "-V1", (dir / "tiny.nsi").string()}));
    write_file(dir / "tiny.wxs", R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tiny" Language="1033" Version="1.2.0" Manufacturer="Tests"
           UpgradeCode="6c7e1f0a-27b4-4f59-9d1c-5c4f9a1d2e01">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="p.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Tiny">
          <Component Id="C" Guid="6c7e1f0a-27b4-4f59-9d1c-5c4f9a1d2e02">
            <File Id="F" Source="tiny.nsi"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="C"/></Feature>
  </Product>
</Wix>)");
    // Run through sh with a cd so wixl finds Source="tiny.nsi" by its relative name; host_path
    // gives the folder as the host's shell sees it.
    expect_ok(run_command(
        {"sh", "-c", "cd '" + host_path(dir.path()) + "' && wixl -o setup.msi tiny.wxs"}));
    nsis = read_file(dir / "setup.exe");
    msi = read_file(dir / "setup.msi");

    // Entries are named relative to z/, so an archive holds names such as "setup.exe" and
    // "sub/nested.exe".
    fs::create_directories(dir / "z/sub");
    write_file(dir / "z/setup.exe", nsis);
    write_file(dir / "z/setup.msi", msi);
    write_file(dir / "z/readme.txt", "read me");
    write_file(dir / "z/sub/nested.exe", nsis);
    // Entry order is chosen per archive: the installer first, after readme.txt, only in a
    // subfolder, or the MSI before the EXE.
    zip_exe = make_zip("exe.zip", {"setup.exe", "readme.txt"});
    zip_msi = make_zip("msi.zip", {"readme.txt", "setup.msi"});
    zip_nested = make_zip("nested.zip", {"readme.txt", "sub/nested.exe"});
    zip_both = make_zip("both.zip", {"setup.msi", "setup.exe"});
    // A folder whose name ends in ".exe", listed before the real installer.
    fs::create_directories(dir / "z/folder.exe");
    // The trailing slash stores a directory entry named "folder.exe/".
    zip_folder_exe = make_zip("folder-exe.zip", {"folder.exe/", "setup.msi"});
    // The zip tool stores no "../" names, so python's zipfile writes this archive directly; both
    // entries hold only the two bytes "MZ".
    expect_ok(run_command({"python3", "-c",
                           "import zipfile,sys\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "  z.writestr('setup.exe', 'MZ')\n"
                           "  z.writestr('../escaped.exe', 'MZ')\n",
                           (dir / "escape.zip").string()}));
    zip_escape = read_file(dir / "escape.zip");
  }

  // Each entry is wrapped in single quotes in the shell text, so a name must not contain one;
  // paths are stored relative to z/ because of the cd.
  std::string make_zip(const std::string& name, const std::vector<std::string>& entries) {
    std::string cmd = "cd '" + host_path(dir / "z") + "' && zip -q '" + host_path(dir / name) + "'";
    for (const auto& e : entries) cmd += " '" + e + "'";
    expect_ok(run_command({"sh", "-c", cmd}));
    return read_file(dir / name);
  }

  static void expect_ok(const CommandResult& r) {
    if (r.status != 0) throw std::runtime_error("tool failed: " + r.err + r.out);
  }
};

}  // namespace mv::testing
