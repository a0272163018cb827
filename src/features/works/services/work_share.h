#pragma once

class ProviderContainer;
struct Work;

// 下载 / 下载MP3: saves a work's MP3. The one place the works pages and the work player go
// through, so they follow the share and download service as soon as it is in the build; until
// then the browser fetches the file.
void saveWorkAudio(ProviderContainer &container, const Work &work);
