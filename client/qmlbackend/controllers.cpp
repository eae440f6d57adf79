// The back-end's game controllers: the list of controller objects the interface sees, the stored SDL mappings kept
// installed for every connected controller of their VID/PID, the stream-menu combination, and the mapping editor.
#include <QLoggingCategory>

#include <SDL2/SDL.h>

#include "controllermanager/controllermanager.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/settings.h"

namespace {
Q_LOGGING_CATEGORY(controllersGui, "rovend.gui")

bool GameControllersUp() { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }

// Installs one mapping text into SDL and logs how SDL took it.
void AddMapping(const QString& guid, const QString& mapping) {
  // SDL reads the GUID from the start of `mapping`; the `guid` argument serves only the log, so
  // callers must put it in front of the text themselves. SDL returns 1 for a new mapping, 0 for a
  // replaced one and -1 for an error.
  const int result = SDL_GameControllerAddMapping(mapping.toUtf8().constData());
  switch (result) {
    case 1: qCInfo(controllersGui).noquote() << "Added controller mapping for guid: " + guid; break;
    case 0: qCInfo(controllersGui).noquote() << "Updated controller mapping for guid: " + guid; break;
    case -1:
      qCWarning(controllersGui).noquote() << "Error setting controller mapping for guid: " + guid + " with error: " +
                                                 QString::fromUtf8(SDL_GetError());
      break;
    default: qCInfo(controllersGui).noquote() << "Unidentified problem mapping for guid: " + guid; break;
  }
}

// SDL's text for a GUID or an open controller, freed; empty when SDL has none.
QString TakeSdlText(char* text) {
  // SDL hands over ownership of these mapping strings, so the text is copied before SDL_free
  // releases it.
  if (!text) return {};
  QString result = QString::fromUtf8(text);
  SDL_free(text);
  return result;
}

}  // namespace

QObject* BackendWindow::keyTarget() const { return qmlWindow(); }
QWindow* BackendWindow::focusWindow() const { return qmlWindow(); }

// Builds the button mask of the stream-menu combination. The settings count buttons from 1 and use
// 0 for an unused slot, so 1, 12, 0, 0 gives 0x1 | 0x800 = 0x801. The remainder keeps the shift
// below the 32 bits of the mask. A disabled menu gives 0.
uint32_t QmlBackend::getStreamShortcut() const {
  if (!settings_->GetStreamMenuEnabled()) return 0;
  uint32_t mask = 0;
  for (unsigned int n : {settings_->GetStreamMenuShortcut1(), settings_->GetStreamMenuShortcut2(),
                         settings_->GetStreamMenuShortcut3(), settings_->GetStreamMenuShortcut4()})
    if (n != 0) mask |= 1u << ((n - 1) % 32);
  return mask;
}

// Reaches the controllers that are already open; updateControllers passes the mask to the
// constructor of those opened later.
void QmlBackend::updateStreamShortcut() {
  const uint32_t mask = getStreamShortcut();
  for (QmlController* controller : std::as_const(controllers_)) controller->SetStreamMenuButtons(mask);
}

// Brings `controllers_` in line with the manager's device ids: vanished ones go first, then new
// ones are opened, and one signal at the end covers all changes. Controllers present before and
// after keep their objects.
void QmlBackend::updateControllers() {
  if (!controller_manager_) return;
  const QMap<QString, QString> stored = settings_->GetControllerMappings();
  const QSet<int> available = controller_manager_->GetAvailableControllers();
  bool changed = false;
  for (auto it = controllers_.begin(); it != controllers_.end();) {
    if (available.contains(it.key())) {
      ++it;
      continue;
    }
    if (it.key() == controller_mapping_id_) {
      // Cleared before quitting, so that controllerMappingQuit makes no call on the controller
      // that has gone and takes its manager branch instead.
      controller_mapping_controller_ = nullptr;
      controllerMappingQuit();
    }
    // Deletion waits for the event loop, so the object outlives the controllersChanged signal sent
    // below.
    it.value()->deleteLater();
    it = controllers_.erase(it);
    changed = true;
  }
  const uint32_t shortcut = getStreamShortcut();
  QObject* target = window_ ? window_->keyTarget() : nullptr;
  for (int id : available) {
    if (controllers_.contains(id)) continue;
    Controller* controller = controller_manager_->OpenController(id);
    auto* qml_controller = new QmlController(controller, shortcut, target, this);
    controllers_.insert(id, qml_controller);
    const QString vidpid = qml_controller->GetVIDPID();
    const QString guid = qml_controller->GetGUID();
    // Queues the GUID under its VID/PID even when nothing is stored yet; updateControllerMappings
    // installs a mapping only for queued GUIDs.
    controller_mapping_pending_[vidpid].append(guid);
    // An entry keyed by GUID is the older form, whose text begins with the GUID. The VID/PID form
    // leaves it out: "G,Pad,a:b0" under G becomes "Pad,a:b0" under the VID/PID. `stored` is a
    // snapshot, so a second controller with the same GUID repeats the move with the same text.
    if (stored.contains(guid)) {
      QString text = stored.value(guid);
      const int comma = text.indexOf(QLatin1Char(','));
      if (comma >= 0) text.remove(0, comma + 1);
      settings_->RemoveControllerMapping(guid);
      settings_->SetControllerMapping(vidpid, text);
      qCInfo(controllersGui).noquote() << "Migrated controller mapping from platform-specific GUID: " + guid +
                                              " to platform-agnostic VID/PID: " + vidpid;
      controller_mapping_pending_[vidpid].append(guid);
    }
    // These two signals drive the mapping editor: the first opens an edit for the controller that
    // sent it, the second reports a button during that edit.
    connect(controller, &Controller::UpdatingControllerMapping, this, &QmlBackend::controllerMappingUpdate);
    connect(controller, &Controller::NewButtonMapping, this, &QmlBackend::controllerMappingChangeButton);
    changed = true;
  }
  if (changed) emit controllersChanged();
}

// Installs stored mappings for the GUIDs queued by updateControllers and controllerMappingApply. A
// VID/PID with no stored mapping stays queued, so one saved later still reaches its connected
// controllers.
void QmlBackend::updateControllerMappings() {
  if (!GameControllersUp()) return;
  const QMap<QString, QString> stored = settings_->GetControllerMappings();
  for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
    const auto pending = controller_mapping_pending_.constFind(it.key());
    if (pending == controller_mapping_pending_.constEnd()) continue;
    const QStringList guids = pending.value();
    for (const QString& guid : guids) {
      // SDL's own mapping must be read before AddMapping replaces it, or the custom text would be
      // kept as the default. It is recorded once per GUID, and controllerMappingReset restores
      // from it.
      if (!controller_mapping_defaults_.contains(guid)) {
        const QByteArray guid_text = guid.toUtf8();
        const QString current =
            TakeSdlText(SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid_text.constData())));
        if (current.isEmpty()) {
          qCWarning(controllersGui).noquote() << "Error retrieving controller mapping of GUID " + guid +
                                                     "with error: " + QString::fromUtf8(SDL_GetError());
          // Ends the whole pass; this VID/PID and those not yet handled stay queued for the next
          // call.
          return;
        }
        controller_mapping_defaults_.insert(guid, current);
      }
      // The stored text has no GUID, as several GUIDs can share one VID/PID, so each gets its own
      // in front: "Pad,a:b0" becomes "G,Pad,a:b0".
      AddMapping(guid, QStringLiteral("%1,").arg(guid) + it.value());
    }
    controller_mapping_pending_.remove(it.key());
  }
}

// ---- the mapping editor ----

QVariantList QmlBackend::currentControllerMapping() const {
  if (!controller_mapping_in_progress_) return {};
  return controller_mapping_.Rows();
}

// Like the setters below, it signals only on a real change, so controllerMappingQuit can reset all
// flags without needless updates of the interface.
void QmlBackend::setControllerMappingDefaultMapping(bool value) {
  if (controller_mapping_default_mapping_ == value) return;
  controller_mapping_default_mapping_ = value;
  emit controllerMappingDefaultMappingChanged();
}

void QmlBackend::setControllerMappingAltered(bool value) {
  if (controller_mapping_altered_ == value) return;
  controller_mapping_altered_ = value;
  emit controllerMappingAlteredChanged();
}

void QmlBackend::setControllerMappingInProgress(bool value) {
  if (controller_mapping_in_progress_ == value) return;
  controller_mapping_in_progress_ = value;
  emit controllerMappingInProgressChanged();
}

// Outside an edit the value is only remembered; controllerMappingUpdate applies it to the
// controller when an edit starts.
void QmlBackend::setEnableAnalogStickMapping(bool enabled) {
  if (enable_analog_stick_mapping_ == enabled) return;
  if (controller_mapping_in_progress_ && controller_mapping_controller_)
    controller_mapping_controller_->EnableAnalogStickMapping(enabled);
  enable_analog_stick_mapping_ = enabled;
  emit enableAnalogStickMappingChanged();
}

// Only puts the manager into mapping mode. The edit itself starts in controllerMappingUpdate, once
// a controller signals; `reset_mapping` is kept until then because it decides whether a Steam
// virtual controller is accepted.
void QmlBackend::beginControllerMapping(bool reset_mapping) {
  controller_mapping_reset_ = reset_mapping;
  if (controller_manager_) controller_manager_->creatingControllerMapping(true);
}

void QmlBackend::creatingControllerMapping(bool creating_controller_mapping) {
  if (controller_manager_) controller_manager_->creatingControllerMapping(creating_controller_mapping);
}

// Opens an edit for `controller`: SDL's current text is split into GUID, name and input pairs, and
// the in-progress flag goes up only after all of it has been read. A second controller that
// signals during an edit is ignored.
void QmlBackend::controllerMappingUpdate(Controller* controller) {
  if (!GameControllersUp() || controller_mapping_in_progress_) return;
  controller_mapping_controller_ = controller;
  if (controller->IsSteamVirtual() && !controller_mapping_reset_) {
    // Quitting first leaves mapping mode and clears the editor, so the interface hears of the
    // refusal with no edit pending.
    controllerMappingQuit();
    emit controllerMappingSteamControllerSelected();
    return;
  }
  controller_mapping_id_ = controller->GetDeviceID();
  SDL_GameController* handle = SDL_GameControllerFromInstanceID(controller_mapping_id_);
  // A device id SDL no longer knows gives no handle, which ends in the same failure path as an
  // empty mapping.
  const QString text = handle ? TakeSdlText(SDL_GameControllerMapping(handle)) : QString();
  qCInfo(controllersGui).noquote() << "Original controller mapping: " + text;
  if (text.isEmpty()) {
    qCWarning(controllersGui).noquote() << "Error retrieving controller mapping " + QString::fromUtf8(SDL_GetError());
    // Both go back to "no edit", so a later removal of this device in updateControllers is not
    // taken for the end of one.
    controller_mapping_id_ = -1;
    controller_mapping_controller_ = nullptr;
    return;
  }
  // Example: "G,Pad,a:b0,b:b1" gives GUID "G", name "Pad" and the pairs "a:b0" and "b:b1".
  QStringList fields = text.split(QLatin1Char(','));
  if (fields.size() <= 1) {
    qCWarning(controllersGui) << "Received invalid Mapping List";
    controller_mapping_id_ = -1;
    controller_mapping_controller_ = nullptr;
    return;
  }
  controller_mapping_guid_ = fields.at(0);
  controller_mapping_vidpid_ = controller->GetVIDPIDString();
  // No record for this GUID means that updateControllerMappings has installed nothing over it, so
  // SDL's text is still the default and can be kept as such.
  if (!controller_mapping_defaults_.contains(controller_mapping_guid_)) {
    setControllerMappingDefaultMapping(true);
    controller_mapping_defaults_.insert(controller_mapping_guid_, text);
  }
  controller->EnableAnalogStickMapping(enable_analog_stick_mapping_);
  current_controller_type_ = fields.at(1);
  if (current_controller_type_ == QLatin1String("*")) {
    current_controller_type_ = controller->GetType();
    if (current_controller_type_.isEmpty()) current_controller_type_ = QStringLiteral("Unidentified Controller");
  }
  // Read adds to what the table holds and relies on the Clear in controllerMappingQuit. The copy
  // in `original` is the state the edit started from.
  controller_mapping_.Read(fields.mid(2));
  controller_mapping_.original = controller_mapping_.current;
  emit currentControllerTypeChanged();
  emit currentControllerMappingChanged();
  setControllerMappingInProgress(true);
}

void QmlBackend::controllerMappingChangeButton(const QString& button) {
  if (!controller_mapping_in_progress_ || !controller_mapping_controller_) return;
  emit controllerMappingButtonSelected(button);
}

void QmlBackend::controllerMappingSelectButton() {
  if (controller_mapping_in_progress_ && controller_mapping_controller_)
    controller_mapping_controller_->IsUpdatingMappingButton(true);
}

void QmlBackend::controllerMappingButtonQuit() {
  if (controller_mapping_in_progress_ && controller_mapping_controller_)
    controller_mapping_controller_->IsUpdatingMappingButton(false);
}

// When Assign changes nothing, no signal goes out. Otherwise the altered flag is worked out afresh
// from the table, not simply raised.
void QmlBackend::updateButton(int rovend_button, const QString& physical_button, int new_index) {
  if (!controller_mapping_.Assign(rovend_button, physical_button, new_index)) return;
  setControllerMappingAltered(controller_mapping_.Altered());
  emit currentControllerMappingChanged();
}

// Saves the edited table but, unlike controllerMappingReset, leaves the edit open.
void QmlBackend::controllerMappingApply() {
  const QString text = controller_mapping_.StoredText(current_controller_type_);
  const auto default_text = controller_mapping_defaults_.constFind(controller_mapping_guid_);
  // The recorded default carries the GUID and the table's text does not, so it is added for the
  // comparison. A table equal to the default needs no stored entry: the entry is removed and SDL
  // gets the default back at once.
  if (default_text != controller_mapping_defaults_.constEnd() &&
      default_text.value() == controller_mapping_guid_ + QLatin1Char(',') + text) {
    settings_->RemoveControllerMapping(controller_mapping_vidpid_);
    AddMapping(controller_mapping_guid_, default_text.value());
    return;
  }
  // updateControllerMappings needs both the queued GUID and the stored text. Queuing first means
  // that the GUID is already there when the settings change.
  controller_mapping_pending_[controller_mapping_vidpid_].append(controller_mapping_guid_);
  settings_->SetControllerMapping(controller_mapping_vidpid_, text);
}

// Goes back to the recorded default only if a custom mapping is stored and SDL is up; in every
// case the edit ends.
void QmlBackend::controllerMappingReset() {
  const auto default_text = controller_mapping_defaults_.constFind(controller_mapping_guid_);
  if (default_text != controller_mapping_defaults_.constEnd() && GameControllersUp() &&
      settings_->GetControllerMappings().contains(controller_mapping_vidpid_)) {
    const QString text = default_text.value();
    settings_->RemoveControllerMapping(controller_mapping_vidpid_);
    AddMapping(controller_mapping_guid_, text);
  }
  controllerMappingQuit();
}

// Ends an edit, or a wait for one, and returns the editor to its idle state. A running edit is
// stopped through its controller, otherwise mapping mode is switched off in the manager. It can
// also be called with neither active.
void QmlBackend::controllerMappingQuit() {
  if (controller_mapping_in_progress_ && controller_mapping_controller_)
    controller_mapping_controller_->IsUpdatingMappingButton(false);
  else if (controller_manager_)
    controller_manager_->creatingControllerMapping(false);
  controller_mapping_reset_ = false;
  if (enable_analog_stick_mapping_) {
    // Must come before the controller pointer is cleared below, or the controller would stay in
    // analog-stick mapping.
    if (controller_mapping_in_progress_ && controller_mapping_controller_)
      controller_mapping_controller_->EnableAnalogStickMapping(false);
    enable_analog_stick_mapping_ = false;
    emit enableAnalogStickMappingChanged();
  }
  controller_mapping_controller_ = nullptr;
  setControllerMappingDefaultMapping(false);
  setControllerMappingAltered(false);
  controller_mapping_id_ = -1;
  controller_mapping_guid_.clear();
  controller_mapping_vidpid_.clear();
  current_controller_type_.clear();
  controller_mapping_.Clear();
  // Lowered before the last two signals, so whoever reads the mapping on them gets an empty list.
  setControllerMappingInProgress(false);
  emit currentControllerTypeChanged();
  emit currentControllerMappingChanged();
}
