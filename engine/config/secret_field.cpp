/*
 * Carries a secret that cannot be decrypted through load and save: reading keeps its stored form
 * in `unreadable`, and writing returns that form while the clear text is empty.
 */
#include "engine/config/secret_field.h"

#include "engine/config/engine_state.h"
#include "engine/config/stored_secret.h"
#include "platform/accounting/log_writer.h"

namespace corvalin::engine {

std::string StoredSecretText(const std::string& clear, const std::string& unreadable,
                             const std::filesystem::path& keyFile) {
    if (clear.empty()) return unreadable;
    return ProtectSecret(clear, keyFile);
}

std::string ReadProtectedSecret(std::string_view stored, std::string& unreadable,
                                const std::filesystem::path& keyFile, const std::string& what) {
    if (auto clear = UnprotectSecret(stored, keyFile)) {
        // Otherwise a form kept by an earlier read would be written back once the secret is
        // emptied.
        unreadable.clear();
        return *clear;
    }
    unreadable = std::string(stored);
    // Only looks for existing state, because building it would run the start-up, which creates
    // files and can raise.
    if (EngineThreadState* state = EngineStateIfBuilt(); state && state->gLogWriter) {
        // The key is the cause: another key file, or one this account may not read.
        state->gLogWriter->Write(1, "Configuration: " + what +
                                        " cannot be read with the key file " + keyFile.string() +
                                        " (another key, or a key this account cannot read);"
                                        " it is left empty and kept as stored");
    }
    return {};
}

}  // namespace corvalin::engine
