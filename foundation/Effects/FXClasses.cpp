// The class registrations of the effects library, in parent-before-child order.
#include <cstddef>

#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXObject.h"
#include "foundation/Effects/FXScene.h"

template <class T>
static void creatorOf(FXRef<FXSeriable>* out)
{
    out->set(new T());
}

// Takes a snapshot: properties added to the source later do not reach the target. The copy is
// complete before the second lookup, so no reference into the source is held across it.
static void copyTable(const char* from, const char* to)
{
    FXPropertyTable copy = fxPropertyTable(from);
    fxPropertyTable(to) = copy;
}

void fxRegisterEffectClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a nested call returns at once instead of registering twice.
    done = true;

    FXClassRegistry::registerClass("class FXEffect", &creatorOf<FXEffect>);
    FXPropertyDesc position;
    fxCopyText(position.name, sizeof position.name, "m_localPos");
    fxCopyText(position.label, sizeof position.label, "Position:");
    position.description = "The position of the object in (X,Y,Z)";
    position.uiType = UINone;
    position.valueType = FXVector3;
    {
        // The offset is measured on a live object from its FXSeriable part, so it has to be
        // applied to an FXSeriable pointer, not to the start of some derived type.
        FXEffect probe;
        position.offset = static_cast<int32_t>(reinterpret_cast<char*>(&probe.position) -
                                               reinterpret_cast<char*>(static_cast<FXSeriable*>(&probe)));
    }
    // Must come before the copyTable calls below, which would otherwise pass on a table without
    // the position.
    fxPropertyTable("class FXEffect").push_back(position);

    FXClassRegistry::registerClass("class FXInstance", &creatorOf<FXInstance>);
    copyTable("class FXEffect", "class FXInstance");

    FXClassRegistry::registerClass("class FXScene", &FXScene::create);
    copyTable("class FXEffect", "class FXScene");
    FXClassRegistry::registerClass("class FXMaterial", &FXMaterial::create);
    copyTable("class FXEffect", "class FXMaterial");
    FXClassRegistry::registerClass("class FXMaterialInst", &FXMaterialInst::create);
    copyTable("class FXInstance", "class FXMaterialInst");
    FXClassRegistry::registerClass("class FXLogic", &creatorOf<FXLogic>);
}

// Runs the registration during static initialisation; the comma expression only supplies a value
// to store.
static const bool registered = (fxRegisterEffectClasses(), true);
