#include "care/schema_cleanup.h"

#include "data/dm.h"
#include "platform/files.h"

namespace care {

void cleanUpSchemaFiles(const std::string& failureList, data::TDM* dm) {
    const platform::FileChange emptied = platform::createEmptyFile(failureList);
    if (!emptied.done)
        throw InputOutputError("Erro de entrada/saída ao gravar " + failureList + ": " + emptied.errorText);

    if (dm != nullptr) {
        dm->SQLConnection2.close();
        dm->SQLConnection3.close();
        dm->SQLConnection4.close();
    }

    // The script may be missing, or held by another program: either way there is nothing to do.
    (void)platform::deleteFile(kSchemaScript);
}

}  // namespace care
