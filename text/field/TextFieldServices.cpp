#include "text/field/TextFieldServices.h"

#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayObject.h"
#include "movie/EditTextHooks.h"
#include "movie/Timeline.h"
#include "render/Raster.h"
#include "text/field/BoundFields.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/TextFieldPainter.h"

#include <memory>
#include <new>

namespace vx {

namespace {

// ---- Services ------------------------------------------------------------------------

void fieldCreated(DisplayObject& object)
{
    CorePlayer* player = nullptr;
    if (object.timeline)
        player = object.timeline->core();
    auto* field = new (std::nothrow) EditText(&object, player);
    if (!field)
        return;
    field->setRenderer(std::make_unique<DeviceFieldRenderer>(*field));
    object.setEditText(field);
    field->updateTransform();
    field->updateFromVariable();
}

void fieldDestroyed(DisplayObject& object)
{
    delete static_cast<EditText*>(object.extras().editText);
    object.setEditText(nullptr);
}

void fieldsTick(CorePlayer& core)
{
    updateBoundTextFields(core);
}

void fieldDraw(const TextFieldDrawRequest& request)
{
    EditText* field = editTextOf(*request.object);
    Raster* raster = request.raster;
    if (!field || !raster || !request.stage || !request.sources || !request.edgeLists)
        return;
    auto* renderer = static_cast<DeviceFieldRenderer*>(field->renderer());
    if (!renderer)
        return;
    Matrix device;
    raster->toDeviceMatrix(request.matrix, device, request.matrix.isFloat());
    field->setLayoutMatrix(device);
    const Rect before = field->bounds();
    field->updateAutoSize();
    if (!(field->bounds() == before))
        request.object->markDirty();

    FieldPicture picture;
    if (TextFieldPainter::paintDevice(*field, *renderer, &raster->pixelClip, picture))
        paintFieldPicture(request, std::move(picture));
}

const TextFieldServices kServices{fieldCreated, fieldDestroyed, fieldsTick, fieldDraw};

}  // namespace

void installTextFields()
{
    registerFieldPictureFill();
    installTextFieldServices(&kServices);
}

EditText* editTextOf(const DisplayObject& object)
{
    return static_cast<EditText*>(object.extras().editText);
}

}  // namespace vx
