#pragma once
// Class registry: program ids -> class ids (GUID text) and class ids ->
// endpoints, the counterpart of the system registry's class entries.
//
// The registry is read from an INI file: the path in the environment variable
// ZOR_CLASS_REGISTRY, else $XDG_CONFIG_HOME/orvane/classes.ini (XDG_CONFIG_HOME
// defaulting to ~/.config). Each class is one section named by its class id:
//
//   [{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}]
//   ProgID=KDulvarBD.KDulvar
//   Port=8212
//
// The two server classes of the suite are known without a file; a file entry
// overrides their port or program id and adds further classes.
//
// Calls to a server on another machine go over TLS: a class entry with
// `TLS=1` (and optionally `CAFile=/path/ca.pem`, the certificate authority
// the server's certificate must chain to), or a computer name written as
// "https://host[:port]", selects it. Without a CAFile the file named by the
// environment variable ZOR_REMOTE_CA_FILE is used, else the system's
// authorities. The certificate and the host name are always verified.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace remote {

// A 16-byte class id kept in the registry's field order (32-bit group, two
// 16-bit groups, eight bytes).
struct Guid {
    std::uint32_t d1 = 0;
    std::uint16_t d2 = 0;
    std::uint16_t d3 = 0;
    std::array<std::uint8_t, 8> d4{};

    bool isNull() const;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    QString toString() const;
    // Accepts the 38-character form, with or without braces, any case.
    static std::optional<Guid> parse(const QString& text);
    friend bool operator==(const Guid&, const Guid&) = default;
};

struct Endpoint {
    QString host;
    std::uint16_t port = 0;
    bool tls = false;  // https: the server's certificate and name are verified
    QString caFile;    // authorities to trust; empty = ZOR_REMOTE_CA_FILE, else the system's
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

class ClassRegistry {
public:
    // The process-wide registry, loaded on first use.
    static ClassRegistry& instance();

    // Re-reads the file (tests switch ZOR_CLASS_REGISTRY and reload).
    void reload();
    // Re-reads the file when it is another one (ZOR_CLASS_REGISTRY changed)
    // or it changed (written, made or removed) since it was read, as a
    // connection does before it looks a class up: an installation that
    // changes the registry is seen by the next connection of a running
    // program. Classes registered in code stay until the file changes.
    void refresh();
    QString filePath() const { return filePath_; }

    // Class id text (upper case, braces) for a program id (case-insensitive);
    // empty when unknown.
    QString progIdToClassId(const QString& progId) const;
    // Program id for a class id; empty when unknown.
    QString classIdToProgId(const QString& classId) const;
    // Default port of a class; 0 when unknown.
    std::uint16_t defaultPort(const QString& classId) const;

    // Where the class lives on a computer: "" is 127.0.0.1 on the class's
    // default port; "host" uses the default port; "host:port" both given.
    // Raises rtl::EOleException with a Spanish text for an unknown class or a
    // malformed computer name.
    Endpoint endpointFor(const QString& classId, const QString& computerName) const;

    // Adds or replaces a class (tests and set-up code).
    void registerClass(const QString& progId, const QString& classId, std::uint16_t port);
    // Marks a class as reached over TLS, trusting `caFile` (empty: the default).
    void setClassTls(const QString& classId, bool tls, const QString& caFile = {});

private:
    ClassRegistry();
    struct Entry {
        QString progId;
        QString classId;
        std::uint16_t port = 0;
        bool tls = false;
        QString caFile;
    };
    const Entry* byClassId(const QString& classId) const;
    std::vector<Entry> entries_;
    QString filePath_;
    QString fileStamp_;  // modification time and size of the file as read ("" when missing)
};

// Parses "host", "host:port", "https://host[:port]" ("" -> 127.0.0.1); the
// port stays 0 when absent; "https://" sets tls.
// Raises rtl::EOleException for a malformed text.
Endpoint parseComputerName(const QString& computerName);

}  // namespace remote
