#pragma once

#include "Platform/Secrets/KeyringBackend.h"

#include <QObject>

namespace velmora {

// The Secret Service (or KWallet) keyring through QtKeychain. Never falls back to a plain-text
// file: without a keyring every request answers Unavailable or Failed.
class QtKeychainBackend : public QObject, public KeyringBackend
{
    Q_OBJECT
public:
    // `service` names this program's entries in the keyring.
    explicit QtKeychainBackend(QString service, QObject *parent = nullptr);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const QString &value, Done done) override;
    void remove(const QString &key, Done done) override;

private:
    const QString m_service;
};

} // namespace velmora
