#pragma once

#include <QString>

#include <variant>

// The outcome of one update check: plain values, copied freely.
namespace UpdateCheck {

// The installed version is equal to or newer than the manifest's.
struct UpToDate
{
    QString installed;
    bool operator==(const UpToDate&) const = default;
};

// The manifest names a newer version; available is its text exactly as received.
struct Outdated
{
    QString installed;
    QString available;
    bool operator==(const Outdated&) const = default;
};

// The check failed; message is the reason shown to the user.
struct Error
{
    QString message;
    bool operator==(const Error&) const = default;
};

} // namespace UpdateCheck

using UpdateCheckResult =
    std::variant<UpdateCheck::UpToDate, UpdateCheck::Outdated, UpdateCheck::Error>;
