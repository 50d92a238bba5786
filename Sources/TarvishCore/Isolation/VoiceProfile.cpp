/*
 * Builds a voice profile and moves it to and from its JSON file. Decoding checks only that the
 * fields are there and of the right kind; load adds the check of the embedding lengths, so a
 * profile that comes from fromJSON directly still needs usable().
 */
#include "TarvishCore/Isolation/VoiceProfile.h"

#include "TarvishCore/Isolation/StateFile.h"
#include "TarvishCore/Support/ISO8601.h"

namespace tarvish {

VoiceProfile VoiceProfile::make(std::vector<float> cam, std::vector<float> ps4, double enrolledSeconds) {
    VoiceProfile profile;
    profile.cam = std::move(cam);
    profile.ps4 = std::move(ps4);
    profile.enrolledSeconds = enrolledSeconds;
    profile.created = ISO8601::wholeSeconds(std::chrono::system_clock::now());
    return profile;
}

bool VoiceProfile::usable() const { return cam.size() == embeddingSize && ps4.size() == embeddingSize; }

nlohmann::json VoiceProfile::toJSON() const {
    nlohmann::json object{{"version", version},
                          {"cam", cam},
                          {"ps4", ps4},
                          {"enrolledSeconds", enrolledSeconds},
                          {"created", ISO8601::format(created)}};
    if (deviceUID) object["deviceUID"] = *deviceUID;
    if (deviceName) object["deviceName"] = *deviceName;
    // Written only when set, so a profile that was enrolled and not learned keeps the key out of
    // the file and compares equal after reading.
    if (learned) object["learned"] = *learned;
    return object;
}

std::optional<VoiceProfile> VoiceProfile::fromJSON(const nlohmann::json& value) {
    const auto version = StateFile::value<std::int64_t>(value, "version");
    auto cam = StateFile::floats(value, "cam");
    auto ps4 = StateFile::floats(value, "ps4");
    const auto seconds = StateFile::value<double>(value, "enrolledSeconds");
    const auto created = StateFile::date(value, "created");
    const auto deviceUID = StateFile::optionalValue<std::string>(value, "deviceUID");
    const auto deviceName = StateFile::optionalValue<std::string>(value, "deviceName");
    const auto learned = StateFile::optionalValue<bool>(value, "learned");
    // For the three optional fields, an empty outer optional rejects the object, while an empty
    // inner one is a legitimately absent value.
    if (!version || !cam || !ps4 || !seconds || !created || !deviceUID || !deviceName || !learned) return std::nullopt;
    // The values are matched by position, so their order must follow the declaration order of the
    // members in the struct.
    return VoiceProfile{*version, std::move(*cam), std::move(*ps4), *seconds, *created, *deviceUID, *deviceName, *learned};
}

std::optional<VoiceProfile> VoiceProfile::load(const std::filesystem::path& file) {
    const auto object = StateFile::read(file);
    if (!object) return std::nullopt;
    auto profile = fromJSON(*object);
    // Wrong lengths are treated like a missing file, so callers of load get either a profile with
    // two full embeddings or nothing.
    if (!profile || !profile->usable()) return std::nullopt;
    return profile;
}

void VoiceProfile::save(const std::filesystem::path& file) const { StateFile::write(file, toJSON()); }

} // namespace tarvish
