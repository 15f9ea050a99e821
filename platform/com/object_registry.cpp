/*
 * Maps case-folded ProgIDs to factories and makes objects from them, loading a library from the
 * plug-in folder when a ProgID has no factory yet. Create looks the name up, falls back to
 * LoadPluginFor on a miss, and runs the factory after releasing the lock. LoadPluginFor picks one
 * registration file, checks it and the library it names, then adds the accepted factories to the
 * same map. One mutex guards the map, the folder and the table of loaded libraries.
 */
#include "platform/com/object_registry.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

#include "platform/com/keyed_collection.h"
#include "platform/com/plugin.h"

namespace corvalin::com {

ComObject::~ComObject() = default;
BackgroundTask::~BackgroundTask() = default;

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "ObjectRegistry";

[[noreturn]] void CannotCreate(std::string_view progId, const std::string& why) {
    RaiseError(err::kCannotCreateObject, kSource,
               "Cannot create object " + std::string(progId) + ": " + why);
}

// Blank text comes out empty: the first erase gets npos as its count and removes everything, and
// the second then starts at 0.
std::string TrimText(std::string s) {
    const char* blanks = " \t\r\n";
    s.erase(0, s.find_first_not_of(blanks));
    const size_t end = s.find_last_not_of(blanks);
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

struct Registration {
    fs::path file;
    std::string library;
    std::vector<std::string> progIds;  // as written
};

// Reads one registration file; nothing when it is not a usable one.
std::optional<Registration> ReadRegistration(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Registration r;
    r.file = file;
    std::string line;
    // A later library line overrides an earlier one, while progid lines add up. A file with no
    // usable line still yields a Registration, with an empty library.
    while (std::getline(in, line)) {
        line = TrimText(line);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = FoldKey(TrimText(line.substr(0, eq)));
        const std::string value = TrimText(line.substr(eq + 1));
        if (key == "library")
            r.library = value;
        else if (key == "progid" && !value.empty())
            r.progIds.push_back(value);
    }
    return r;
}

// stat follows links, so the mode tested is the target's. A path that cannot be examined gives
// false.
bool WorldWritable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

fs::path DefaultPluginFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec) / "plugins";
    return exe.parent_path() / "plugins";
}

}  // namespace

struct ObjectRegistry::Impl {
    mutable std::mutex mutex;
    std::map<std::string, ObjectFactory> factories;  // folded ProgID -> factory
    fs::path pluginFolder = DefaultPluginFolder();
    std::map<std::string, void*> loaded;  // canonical library path -> handle (never closed)

    // Loads the plug-in that registers `progId`; raises when there is none or it is refused.
    // Called with `mutex` held.
    void LoadPluginFor(std::string_view progId);
};

void ObjectRegistry::Impl::LoadPluginFor(std::string_view progId) {
    const std::string folded = FoldKey(progId);
    std::error_code ec;
    if (!fs::is_directory(pluginFolder, ec)) CannotCreate(progId, "class not registered");
    // Anyone could drop a registration file and a library of their own into such a folder.
    if (WorldWritable(pluginFolder))
        CannotCreate(progId,
                     "plug-in folder " + pluginFolder.string() + " is writable by everyone");

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(pluginFolder, ec))
        if (entry.path().extension() == ".plugin" && entry.is_regular_file(ec))
            files.push_back(entry.path());
    // Directory order is unspecified. Sorting makes the choice repeatable when two files name the
    // same ProgID: a.plugin wins over b.plugin.
    std::sort(files.begin(), files.end());

    std::optional<Registration> found;
    for (const auto& file : files) {
        auto r = ReadRegistration(file);
        if (!r) continue;
        for (const auto& id : r->progIds)
            if (FoldKey(id) == folded) found = r;
        if (found) break;
    }
    if (!found) CannotCreate(progId, "class not registered");
    const Registration& reg = *found;
    const std::string regName = reg.file.filename().string();

    if (WorldWritable(reg.file))
        CannotCreate(progId, "registration file " + regName + " is writable by everyone");
    if (reg.library.empty())
        CannotCreate(progId, "registration file " + regName + " names no library");
    // Only a plain file name in the plug-in folder itself.
    if (reg.library.find('/') != std::string::npos || reg.library.find('\\') != std::string::npos ||
        reg.library == "." || reg.library == ".." || reg.library.find('\0') != std::string::npos)
        CannotCreate(progId,
                     "plug-in library \"" + reg.library + "\" is outside the plug-in folder");
    const fs::path libPath = pluginFolder / reg.library;
    if (!fs::exists(libPath, ec))
        CannotCreate(progId, "plug-in library not found: " + libPath.string());
    // Links are resolved on both sides, so a link in the folder to /opt/x.so has parent /opt and
    // is refused, while a folder itself reached through a link still matches. The second call
    // overwrites ec, but a failed first call leaves canonicalLib empty, which cannot match the
    // folder.
    const fs::path canonicalLib = fs::canonical(libPath, ec);
    const fs::path canonicalFolder = fs::canonical(pluginFolder, ec);
    if (ec || canonicalLib.parent_path() != canonicalFolder)
        CannotCreate(progId,
                     "plug-in library \"" + reg.library + "\" is outside the plug-in folder");
    if (!fs::is_regular_file(canonicalLib, ec))
        CannotCreate(progId, "plug-in library " + libPath.string() + " is not a file");
    if (WorldWritable(canonicalLib))
        CannotCreate(progId, "plug-in library " + libPath.string() + " is writable by everyone");

    // The resolved path identifies a library, so two links to one file count as one. A library
    // already loaded is not asked to register again.
    const std::string key = canonicalLib.string();
    if (loaded.count(key))
        CannotCreate(progId, "plug-in library " + reg.library + " does not provide this class");

    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded afterwards. The
    // registry mutex is held and is not recursive, so the library's initialisers and entry point
    // must not call the registry.
    void* handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        CannotCreate(progId, "plug-in library " + reg.library +
                                 " cannot be loaded: " + (why ? why : "unknown reason"));
    }
    auto entry = reinterpret_cast<PluginEntry>(::dlsym(handle, kPluginEntryName));
    if (!entry) {
        ::dlclose(handle);
        CannotCreate(progId,
                     "plug-in library " + reg.library + " has no entry point " + kPluginEntryName);
    }
    PluginRegistrar registrar;
    // Stays 0 when the entry point never writes it, which then counts as a version mismatch.
    uint32_t pluginAbi = 0;
    int rc = 0;
    try {
        rc = entry(kPluginAbiVersion, &pluginAbi, &registrar);
    } catch (...) {
        // An exception takes the same path as a non-zero return code.
        rc = -1;
    }
    if (pluginAbi != kPluginAbiVersion || rc != 0) {
        // Made nothing: it is safe to unload.
        const bool abi = pluginAbi != kPluginAbiVersion;
        // The factories may hold code from the library, so they must be destroyed while it is
        // still mapped.
        registrar = PluginRegistrar();
        ::dlclose(handle);
        if (abi)
            CannotCreate(progId, "plug-in library " + reg.library +
                                     " was built for interface version " +
                                     std::to_string(pluginAbi) + ", this program uses version " +
                                     std::to_string(kPluginAbiVersion));
        CannotCreate(progId, "plug-in library " + reg.library + " refused to register (code " +
                                 std::to_string(rc) + ")");
    }
    // Recorded before the classes are checked, so a library that turns out to lack progId stays
    // loaded. It is not closed from here on, because factories and objects run its code.
    loaded.emplace(key, handle);

    // If the library registers A and B but the registration file lists only A, B is dropped.
    std::set<std::string> named;
    for (const auto& id : reg.progIds) named.insert(FoldKey(id));
    for (const auto& [id, factory] : registrar.entries()) {
        const std::string f = FoldKey(id);
        // A plug-in never replaces a built-in class or another plug-in's class.
        if (named.count(f) && !factories.count(f) && factory) factories.emplace(f, factory);
    }
    if (!factories.count(folded))
        CannotCreate(progId, "plug-in library " + reg.library + " does not provide this class");
}

ObjectRegistry::ObjectRegistry() : impl_(std::make_shared<Impl>()) {}

ObjectRegistry& ObjectRegistry::Instance() {
    static ObjectRegistry* registry =
        new ObjectRegistry();  // never destroyed: threads may outlive main
    return *registry;
}

void ObjectRegistry::Register(const std::string& progId, ObjectFactory factory) {
    std::lock_guard lock(impl_->mutex);
    impl_->factories[FoldKey(progId)] = std::move(factory);
}

void ObjectRegistry::Unregister(const std::string& progId) {
    std::lock_guard lock(impl_->mutex);
    impl_->factories.erase(FoldKey(progId));
}

bool ObjectRegistry::IsRegistered(std::string_view progId) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->factories.count(FoldKey(progId)) != 0;
}

std::shared_ptr<ComObject> ObjectRegistry::Create(std::string_view progId) {
    // Copied under the lock, so another thread may replace or unregister the entry while this one
    // runs its factory.
    ObjectFactory factory;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->factories.find(FoldKey(progId));
        if (it == impl_->factories.end()) {
            if (progId.empty()) CannotCreate(progId, "no class name given");
            impl_->LoadPluginFor(progId);
            // LoadPluginFor raises unless the ProgID now has a factory, so this result needs no
            // second check.
            it = impl_->factories.find(FoldKey(progId));
        }
        factory = it->second;
    }
    // Outside the lock: a constructor may create further objects.
    auto object = factory();
    if (!object) CannotCreate(progId, "the class factory made no object");
    return object;
}

void ObjectRegistry::SetPluginFolder(std::filesystem::path folder) {
    std::lock_guard lock(impl_->mutex);
    // Affects later searches only; classes already loaded from the former folder stay registered.
    impl_->pluginFolder = std::move(folder);
}

std::filesystem::path ObjectRegistry::PluginFolder() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pluginFolder;
}

std::shared_ptr<ComObject> CreateObject(std::string_view progId) {
    return ObjectRegistry::Instance().Create(progId);
}

}  // namespace corvalin::com
