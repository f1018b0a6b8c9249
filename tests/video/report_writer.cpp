// Reports COUNT videos with the task identifier TAG and the request texts
// "GET /TAG/0" and on into the ring of SUFFIX, signalling the event NOTIFY:
// one more browser process writing into the ring.
#include <cstdlib>
#include <string>

#include "channel/circular_buffer.h"
#include "channel/threading.h"
#include "channel/video_channel.h"
#include "video/report.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string tag = argv[1];
  const int count = std::atoi(argv[2]);
  zublib::CircularBuffer<tagShareMemData> ring(zublib::channel::kVideoCapacity, argv[3]);
  Threading::AutoResetEvent notify(false, argv[4]);
  ConnectReports({&tag, &ring, &notify});
  VideoReport video;
  for (int i = 0; i < count; ++i) {
    video.requestText = "GET /" + tag + "/" + std::to_string(i);
    ReportVideo(video);
  }
  ConnectReports({});
  return 0;
}
