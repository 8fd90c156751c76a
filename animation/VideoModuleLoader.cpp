/*
 * Finds the video module relative to the running executable, opens it with the dynamic linker and
 * hands out its function table once its identity matches this build's. videoModule() derives the
 * path and passes it to loadVideoModule(), which does the opening and checking. Failures come back
 * as a null module with a translated problem text, not as exceptions.
 */
#include "animation/VideoModuleLoader.h"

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

// The identity of this build's interface (VideoModule.h).
constexpr VideoModuleIdentity Identity = videoModuleIdentity(VELMORA_VIDEO_INTERFACE);

bool isOwn(const VideoModuleIdentity &identity)
{
    // The hashes are compared as text, since each binary holds its own copy at its own address; a
    // null hash is refused before strcmp could read it.
    return identity.interfaceHash && std::strcmp(identity.interfaceHash, Identity.interfaceHash) == 0
        && identity.settingsSize == Identity.settingsSize && identity.moduleSize == Identity.moduleSize;
}

// The executable's own path, links resolved.
std::string executablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink() cuts a long path without notice and adds no terminator, so a completely filled
    // buffer counts as failure.
    if (length <= 0 || size_t(length) >= sizeof path)
        return {};
    return std::string(path, size_t(length));
}

// ../lib/velmora/velmora-video.so beside the executable's folder.
std::string modulePath()
{
    const std::string executable = executablePath();
    if (executable.empty())
        return {};
    // Keeps the slash: /usr/bin/Velmora gives /usr/bin/ before the relative part is appended.
    return executable.substr(0, executable.rfind('/') + 1) + VELMORA_VIDEO_MODULE_FROM_BINDIR;
}

} // namespace

LoadedVideoModule loadVideoModule(const std::string &path)
{
    LoadedVideoModule loaded;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of an encoding.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.problem = tr("the video writer cannot be loaded (%1)").arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    // The identity first: nothing else of a module of another build is
    // called, not even its entry point.
    using Identify = const VideoModuleIdentity *(*)();
    using Entry = const VideoModule *(*)();
    const auto identify = reinterpret_cast<Identify>(dlsym(handle, "velmora_video_identity"));
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "velmora_video_module"));
    const VideoModuleIdentity *identity = identify ? identify() : nullptr;
    // The order matters: entry() runs only after the identity has matched, and a missing symbol
    // gives null too.
    const VideoModule *module = identity && isOwn(*identity) && entry ? entry() : nullptr;
    if (!module) {
        // identity points into the module, so it must not be read after this.
        dlclose(handle);
        loaded.problem = tr("the video writer %1 belongs to another version of the program")
                             .arg(QString::fromLocal8Bit(path.c_str()));
        return loaded;
    }
    // Kept loaded until the program ends.
    loaded.module = module;
    return loaded;
}

const LoadedVideoModule &videoModule()
{
    // Initialised once, with concurrent first callers waiting; a failure is kept as well, so later
    // calls don't retry.
    static const LoadedVideoModule loaded = [] {
        const std::string path = modulePath();
        if (path.empty()) {
            LoadedVideoModule missing;
            missing.problem = tr("the video writer cannot be found (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return missing;
        }
        return loadVideoModule(path);
    }();
    return loaded;
}

} // namespace animation
