// The records of the test module as lists of texts, for comparing with QCOMPARE.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "module_folder.h"

namespace testmodules {

// Records hold bytes (code page 1252); Latin-1 keeps every byte as one character for comparing.
inline QList<QStringList> asLists(const std::vector<Record>& records) {
    QList<QStringList> lists;
    for (const Record& record : records) {
        QStringList list;
        for (const std::string& field : record)
            list << QString::fromLatin1(field.data(), static_cast<int>(field.size()));
        lists << list;
    }
    return lists;
}

}  // namespace testmodules
