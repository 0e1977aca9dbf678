// Where the launcher looks: the user's local data folder, its own folder,
// and the client's executable and argument derived from them.
#pragma once

#include <optional>
#include <string>

// The local application-data folder without a trailing "/": xdgDataHome when
// it is an absolute path, else home + "/.local/share".
std::string LocalAppData(const std::string& xdgDataHome, const std::string& home);

// The same, read from XDG_DATA_HOME and HOME (the password database when HOME
// is unset).
std::string CurrentLocalAppData();

// The folder that holds the client's version folders.
std::string ClientAppFolder(const std::string& localAppData);

// The one argument the client is started with: the version folder's path,
// localAppData + "/QVA/app/" + versionFolder (ends in "/" when none was found).
std::string ClientArgument(const std::string& localAppData, const std::string& versionFolder);

// The client's executable in the given folder.
std::string ClientExecutable(const std::string& folder);

// The folder of the running launcher, or nothing when the system does not tell.
std::optional<std::string> OwnFolder();
