#pragma once

#include <QString>

#include <optional>

// The login remembered between runs, in the settings store under HARDWARE/ostrabel: "Username"
// and "Userpass". The password is kept as AES-256-GCM cipher text under a per-user key file
// (mode 0600, in the data folder) mixed with the machine id; a plain value written by an older
// copy is still read.
namespace RememberedLogin {

struct Login
{
    QString userName;
    QString password;
};

// The remembered login, or nothing when none was remembered. A missing value reads as empty;
// a protected value that no longer opens (other user, other machine, new key) reads as empty.
std::optional<Login> Read();

// Stores the login, the password protected. The platform's error text when it cannot.
std::optional<QString> Write(const QString& userName, const QString& password);

// The protected form of `secret`, or the error text.
struct Protected
{
    QString value;
    QString error;
};
Protected Protect(const QString& secret);
// The secret behind a protected value; a value that is not protected is returned as it is.
QString Unprotect(const QString& stored);
bool IsProtected(const QString& stored);

} // namespace RememberedLogin
