# The readers of outside input (the service's JSON records, the event stream, loudspeaker frames, the
# markup converter), relative to src/. They need Qt Core alone: the build makes them the library
# miravo_readers, which the core library takes in and the seed replays (tests/CMakeLists.txt) link
# on their own, so a reader that starts to need anything else fails the normal build; the fuzz
# targets (fuzz/) compile the same list with the sanitizers.
set(MIRAVO_READER_SOURCES
  shared/core/api_error.cpp
  shared/core/cursor_pagination.cpp
  shared/core/json_reader.cpp
  shared/core/json_writer.cpp
  shared/models/app_setting.cpp
  shared/models/token_pair.cpp
  utils/number_format.cpp
  utils/reg_utils.cpp
  utils/string_utils.cpp
  utils/ssml_converter.cpp
  utils/web_url.cpp
  features/auth/models/auth_response.cpp
  features/dubbing/models/dubbing_jobs.cpp
  features/dubbing/models/event_data.cpp
  features/dubbing/models/mix_params.cpp
  features/dubbing/models/sse_event.cpp
  features/dubbing/models/strict_fields.cpp
  features/dubbing/models/template.cpp
  features/dubbing/services/sse_parser.cpp
  features/dubbing/services/utf8_piece_checker.cpp
  features/orders/models/dubbing_package.cpp
  features/profile/models/user_profile.cpp
  features/works/models/work.cpp
  features/speaker/models/speaker.cpp
  features/device/services/jieli_rcsp/models/authenticate_result.cpp
  features/device/services/jieli_rcsp/models/file_info.cpp
  features/device/services/jieli_rcsp/models/rcsp_device_info.cpp
  features/device/services/jieli_rcsp/models/rcsp_secrets.cpp
  features/device/services/jieli_rcsp/models/storage_device.cpp
  features/device/services/jieli_rcsp/protocol/rcsp_frame.cpp
  features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.cpp
  features/device/services/jieli_rcsp/protocol/rcsp_opcode.cpp
  features/device/services/jieli_rcsp/protocol/rcsp_parser.cpp
)
