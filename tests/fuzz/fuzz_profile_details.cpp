// The profile details store's reader on any stored bytes. What it reads and what it keeps
// unread, written back, read the same again and write the same bytes: a save never loses,
// grows or shifts an entry.
#include "FuzzInput.h"

#include "core/profiles/ProfileDetailsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stored = FuzzInput::bytes(data, size);
    const ProfileDetailsStore::Contents contents = ProfileDetailsStore::decodeContents(stored);
    FUZZ_CHECK(ProfileDetailsStore::decode(stored) == contents.details);
    for (const ProfileDetailsStore::UnreadableEntry& entry : contents.unreadable)
        FUZZ_CHECK(!entry.text.isEmpty() && stored.contains(entry.text));

    const QByteArray written = ProfileDetailsStore::encode(contents);
    const ProfileDetailsStore::Contents again = ProfileDetailsStore::decodeContents(written);
    FUZZ_CHECK(again.details == contents.details);
    FUZZ_CHECK(again.unreadable == contents.unreadable);
    FUZZ_CHECK(ProfileDetailsStore::encode(again) == written);
    return 0;
}
