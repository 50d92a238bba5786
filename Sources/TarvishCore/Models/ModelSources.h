#pragma once

#include <string>
#include <vector>

namespace tarvish {

// Where the models come from: the hosts, repositories, pinned revisions and pinned digests, in one
// place. The product always uses `standard()`; tests give their own value to reach a stand-in.
struct ModelSources {
    std::string codeHost;        // publishes the speech runtime's release assets
    std::string modelHub;        // serves the Whisper export and its file listing
    std::string downloadService; // the maker's service, for the voice-isolation set; may be empty

    std::string vadSHA256;        // silero_vad.onnx of the "asr-models" release
    std::string senseVoiceSHA256; // the SenseVoice archive of the same release

    std::string whisperRepository; // "owner/name" on the model hub
    std::string whisperRevision;   // a pinned commit of it, 40 hexadecimal digits
    // The files of the export that the recognizer loads, as the listing names them.
    std::vector<std::string> whisperFiles;

    static const ModelSources& standard();

    std::string vadURL() const;
    std::string senseVoiceArchiveURL() const;
    std::string whisperListingURL() const;
    std::string whisperFileURL(const std::string& path) const;
    // The folder of one version of the isolation set, ending in "/".
    std::string isolationBaseURL(const std::string& version) const;
};

} // namespace tarvish
