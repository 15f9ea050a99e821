#pragma once
// The settings face contract of an extension. The configuration program makes an
// extension's settings object by its ConfigProgId through the object registry (built in or
// from a trusted plug-in) and asks that object which class makes its face; the face class
// is made by ProgID the same way, so the program never links an extension's library. The
// face lives in a plug-in of its own because it needs Qt Widgets, which the runner, loading
// the extension's run object, must never need.
//
//   settings = CreateObject(ConfigProgId)             -> a SettingsControl
//   maker    = CreateObject(settings->FaceProgId())   -> a SettingsFaceMaker
//   face     = maker->MakeFace(settings, dialog)       -> the widget inside the host's dialog
//   face->Edit(taskName, parameters)                    fills it
//   settings->Save(text) / settings->Cancel()           end the edit
//
// Header only (no Qt include): a face is handed over as a QWidget pointer.
#include <functional>
#include <memory>
#include <string>

#include "platform/com/com_object.h"

class QWidget;

namespace corvalin::com {

// An extension's settings object (Qt-free). The host connects the two events before it
// calls Edit; the object raises exactly one of them to end an edit.
class SettingsControl {
  public:
    virtual ~SettingsControl() = default;
    std::function<void(std::string& parameters)> Save;
    std::function<void()> Cancel;
    // The ProgID of the class that makes this object's face; empty when it has none.
    virtual std::string FaceProgId() const = 0;
};

// One face over a settings object; the widget belongs to the parent given to MakeFace.
class SettingsFace {
  public:
    virtual ~SettingsFace() = default;
    virtual QWidget* Widget() = 0;
    // Shows the task's name and parameters (the settings object's Edit, then its fields).
    virtual std::string Edit(std::string& taskName, std::string& parameters) = 0;
};

// The class a face plug-in registers: makes the face of a settings object of its
// extension; raises ComError 13 for an object of another class.
class SettingsFaceMaker : public ComObject {
  public:
    virtual std::unique_ptr<SettingsFace> MakeFace(std::shared_ptr<ComObject> settings,
                                                   QWidget* parent) = 0;
};

}  // namespace corvalin::com
