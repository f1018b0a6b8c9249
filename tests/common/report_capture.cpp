#include "report_capture.h"

#include "channel/video_channel.h"
#include "support/uuid.h"
#include "video/report.h"

ReportCapture::ReportCapture(const std::string& taskId)
    : taskId(taskId),
      suffix("tesmo_capture_" + NewUuidText()),
      notifyName("tesmo_capture_notify_" + suffix),
      ring(zublib::channel::kVideoCapacity, suffix.c_str()),
      notify(false, notifyName.c_str()),
      probe(suffix, notifyName) {
  ConnectReports({&this->taskId, &ring, &notify});
}

ReportCapture::~ReportCapture() { ConnectReports({}); }
