#include "rovend/session.h"

void rovend_connect_video_profile_preset(rovend_connect_video_profile_t *profile, RovendVideoResolutionPreset resolution,
                                         RovendVideoFPSPreset fps) {
  switch (resolution) {
    case ROVEND_VIDEO_RESOLUTION_PRESET_360p:
      *profile = {640, 360, 0, 2000, ROVEND_CODEC_H264};
      break;
    case ROVEND_VIDEO_RESOLUTION_PRESET_540p:
      *profile = {960, 540, 0, 6000, ROVEND_CODEC_H264};
      break;
    case ROVEND_VIDEO_RESOLUTION_PRESET_720p:
      *profile = {1280, 720, 0, 10000, ROVEND_CODEC_H264};
      break;
    case ROVEND_VIDEO_RESOLUTION_PRESET_1080p:
      *profile = {1920, 1080, 0, 15000, ROVEND_CODEC_H264};
      break;
    default:
      *profile = {0, 0, 0, 0, ROVEND_CODEC_H264};
      break;
  }
  profile->max_fps = (fps == ROVEND_VIDEO_FPS_PRESET_30 || fps == ROVEND_VIDEO_FPS_PRESET_60) ? static_cast<uint32_t>(fps) : 0u;
  profile->codec = ROVEND_CODEC_H264;
}

const char *rovend_quit_reason_string(RovendQuitReason reason) {
  switch (reason) {
    case ROVEND_QUIT_REASON_STOPPED: return "Stopped";
    case ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN: return "Unknown Session Request Error";
    case ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED: return "Connection Refused in Session Request";
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE: return "Remote Play on Console is already in use";
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_CRASH: return "Remote Play on Console has crashed";
    case ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH: return "RP-Version mismatch";
    case ROVEND_QUIT_REASON_CTRL_UNKNOWN: return "Unknown Ctrl Error";
    case ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED: return "Ctrl failed to connect";
    case ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED: return "Connection Refused in Ctrl";
    case ROVEND_QUIT_REASON_STREAM_CONNECTION_UNKNOWN: return "Unknown Error in Stream Connection";
    case ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED:
      return "Remote has disconnected from Stream Connection";
    case ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN:
      return "Remote has disconnected from Stream Connection the because Server shut down";
    case ROVEND_QUIT_REASON_PSN_REGIST_FAILED: return "The Console Registration using PSN has failed";
    default: return "Unknown";
  }
}

void rovend_session_set_stream_connection_switch_received(rovend_session_t *session) {
  rovend_mutex_lock(&session->state_mutex);
  session->stream_connection_switch_received = true;
  rovend_mutex_unlock(&session->state_mutex);
  rovend_cond_signal(&session->state_cond);
}

void rovend_session_send_event(rovend_session_t *session, rovend_event_t *event) {
  if (session->event_cb) session->event_cb(event, session->event_cb_user);
}
