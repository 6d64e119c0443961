// Where the product is downloaded from and where the download goes.
#pragma once

#include <string>
#include <vector>

#include "install/install_session.h"

namespace install {

// The product's full installer is a native program: its URL ends in ".exe" or ".run".
// Every other URL is an app package.
bool isNativeInstallerUrl(const std::string& extraDownloadUrl);

// Name of the download folder under the temporary folder: the base name of the extra
// download URL's file up to its first ".", else the software name.
std::string downloadFolderName(const std::string& extraDownloadUrl,
                               const std::string& softwareName);
// Base name of the extra download URL's file up to its last ".", "_", the version (or the
// start stamp) and ".exe"/".run" for a native installer, ".apk" otherwise.
std::string downloadFileName(const std::string& extraDownloadUrl,
                             const std::string& versionOrStamp);
std::string downloadFileName(const InstallSession& session, bool useVersion);

// Makes the private download folder in the download root (0700, ours, not a link; a fresh one
// when the existing one is not ours) and answers its path with a trailing "/". The folder is
// the same on every run for the same product, so an interrupted download resumes; fresh is
// set when a fresh folder had to be used (nothing will resume from it: remove it after the run).
bool makeDownloadDir(const InstallSession& session, std::string& path, bool* fresh = nullptr);
// Same, for a given parent folder and folder name.
bool makePrivateFolder(const std::string& parent, const std::string& name, std::string& path,
                       bool* fresh = nullptr);
// The folder a front end gives the session at start for sub-programs and app packages (no
// trailing "/"): the private download folder of a native installer, else the product's private
// folder on the desktop. Empty when none could be made. `fresh`: set when the usual folder was
// not private and one was made anew for this run.
std::string runDownloadFolder(const InstallSession& session, const std::string& extraDownloadUrl,
                              const std::string& softwareName, bool* fresh = nullptr);

// The persistent failure counter "RequestTooMuchTimes" of the product.
int requestTooMuchTimes(const std::string& softwareName);
bool isForbidCDN(const std::string& softwareName);
bool countRequestTooMuchTimes(const std::string& softwareName);

// The first server (not content-delivery) URL of candidates; empty when there is none.
std::string checkRemotePath(std::vector<std::string> candidates, int mode,
                            const std::string& softwareName);
// The "data-dl-url" link of the configured page, empty when there is none or it does not
// answer.
std::string fetchDataDlUrl(const InstallSession& session);
// On a 64-bit system, a "_64.exe" link that answers 404 is replaced by the configured
// server URL; sends "64PC32Link" when it was.
std::string check64BitLink(const InstallSession& session, const std::string& url);

// Reads the digest record (DigestRecord) of an earlier run: a download of another version
// or with another digest is thrown away with its task file. The record is removed.
void discardStaleDownload(const CConfigure& configuration, const std::string& path);

// Deletes the download file and its task file (the version form of the name).
void clearDownload(const InstallSession& session, const std::string& downloadDir);

}  // namespace install
