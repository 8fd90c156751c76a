#include "animation/VideoModule.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace animation {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("animation", text);
}

// The executable's own path, links resolved.
std::string executablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path)
        return {};
    return std::string(path, size_t(length));
}

std::string modulePath()
{
    const std::string executable = executablePath();
    if (executable.empty())
        return {};
    const std::string buildFolder = VELMORA_BUILD_FOLDER "/";
    if (executable.compare(0, buildFolder.size(), buildFolder) == 0)
        return VELMORA_VIDEO_MODULE_IN_BUILD;
    return executable.substr(0, executable.rfind('/') + 1) + VELMORA_VIDEO_MODULE_FROM_BINDIR;
}

LoadedVideoModule load()
{
    LoadedVideoModule loaded;
    const std::string path = modulePath();
    if (path.empty()) {
        loaded.problem = tr("the video writer cannot be found (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return loaded;
    }
    // Kept loaded until the program ends.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.problem = tr("the video writer cannot be loaded (%1)").arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    using Entry = const VideoModule *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "velmora_video_module"));
    const VideoModule *module = entry ? entry() : nullptr;
    if (!module || module->version != VideoModule::Version) {
        loaded.problem = tr("the video writer %1 belongs to another version of the program")
                             .arg(QString::fromLocal8Bit(path.c_str()));
        return loaded;
    }
    loaded.module = module;
    return loaded;
}

} // namespace

const LoadedVideoModule &videoModule()
{
    static const LoadedVideoModule loaded = load();
    return loaded;
}

} // namespace animation
