#pragma once
// What a client data set needs from an application server: run a provider's
// SQL with parameter values and answer a data packet, and apply a delta.
// platform/remote implements the transport; src/data binds the two.
#include "platform/db/fieldtype.h"
#include "platform/rtl/variant.h"

#include <QString>

#include <vector>

namespace db {

struct ParamValue {
    QString name;
    rtl::Variant value;  // typed as the parameter's data type
};

struct PacketField {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    bool required = false;
    bool key = false;
};

struct DataPacket {
    std::vector<PacketField> fields;
    std::vector<std::vector<rtl::Variant>> rows;
};

enum class UpdateKind { Insert,
                        Modify,
                        Delete };

struct DeltaChange {
    UpdateKind kind = UpdateKind::Modify;
    std::vector<std::pair<QString, rtl::Variant>> values;    // insert: all data fields; modify: changed ones
    std::vector<std::pair<QString, rtl::Variant>> original;  // modify, delete: values as read
};

struct ApplyRowError {
    int index = 0;  // position in the delta
    QString message;
};

struct ApplyOutcome {
    int applied = 0;
    std::vector<ApplyRowError> errors;
};

class ProviderClient {
public:
    virtual ~ProviderClient() = default;
    virtual DataPacket providerOpen(const QString& provider, const QString& sql, const std::vector<ParamValue>& params,
                                    const QString& table) = 0;
    virtual ApplyOutcome providerApply(const QString& provider, const QString& sql, const std::vector<ParamValue>& params,
                                       const QString& table, const std::vector<PacketField>& fields, int maxErrors,
                                       const std::vector<DeltaChange>& delta) = 0;
};

}  // namespace db
