#pragma once

#include <QString>
#include <QStringList>

// Checks and requests of the password reset and the sign-up, without windows.

// The seven security questions, in list order.
QStringList SecurityQuestions();

// The first failed check of a password reset, in check order, or empty when all pass.
// Lengths are GBK byte lengths.
QString CheckPasswordReset(const QString& name, const QString& question, const QString& answer,
                           const QString& newPassword, const QString& confirmation);
// The first failed check of a sign-up, or empty when all pass.
QString CheckSignUp(const QString& name, const QString& password, const QString& confirmation,
                    const QString& question, const QString& answer);

// The reset request: the enciphered name, question and answer, the new password as typed
// (escaped, so "," "&" "#" "%" and spaces in it arrive whole) and the request key.
QString PasswordResetUrl(const QString& baseUrl, const QString& name, const QString& question,
                         const QString& answer, const QString& newPassword, const QString& key);
// The message a reset reply gives; empty when the reply shows nothing.
QString PasswordResetReplyMessage(const QString& reply, const QString& passwordSent);

// The sign-up's request value: enciphered name, password digest, enciphered question and answer,
// request key.
QString RegistrationText(const QString& name, const QString& password, const QString& question,
                         const QString& answer, const QString& key);
QString SignUpUrl(const QString& baseUrl, const QString& registrationText);
// The success message, built from what the window holds when the reply arrives.
QString SignUpSuccessMessage(const QString& name, const QString& password, const QString& question,
                             const QString& answer);
QString SignUpRefusedMessage();
