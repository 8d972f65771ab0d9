// A named scene object holding one shader parameter value that many groups and instances share:
// a parameter value links it ("object" attribute), and groups link their parameters to the objects
// registered under the parameter's name.
#pragma once

#include "engine/core/PObject.h"
#include "PShaderParameter.h"

namespace ZEMA {

class PShaderParameterObject : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PShaderParameterObject(PDatabase* database, const char* name);
    ~PShaderParameterObject() override;

    // The object part, then the value from a "SHADERINPUT" child.
    PResult read(PParser* parser) override;
    // The object part, then the value as a "SHADERINPUT" child with parameter id 0.
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    PShaderParameterValue& value() { return m_value; }
    const PShaderParameterValue& value() const { return m_value; }

private:
    PShaderParameterValue m_value;
};

} // namespace ZEMA
