#include "app/output/run_files.h"

#include <cstdio>

#include "app/output/audio/audio_chain.h"
#include "app/output/logs/frame_log.h"
#include "app/output/logs/tick_log.h"
#include "app/output/pictures/picture_files.h"
#include "session/texts.h"

namespace app {

RunFiles::RunFiles(const RunFilesPlan& plan) {
    if (plan.framesDir) pictures_ = std::make_unique<PictureFiles>(*plan.framesDir, plan.framesSize);
    if (plan.frameLog) frameLog_ = std::make_unique<FrameLog>(*plan.frameLog);
    VideoSoundInput* video = nullptr;
    if (plan.video.kind == RunVideo::Kind::screen) {
        screen_ = LoadVideoCode().makeScreenVideo(plan.video.options, plan.video.endHold);
        video = screen_.get();
    } else if (plan.video.kind == RunVideo::Kind::scopes) {
        scopes_ = LoadVideoCode().makeScopeVideo(plan.video.options);
        video = scopes_.get();
    }
    if (video) videoSound_ = std::make_unique<VideoSound>(*video);
    audio_ = std::make_unique<AudioChain>(plan.audio, videoSound_.get(), plan.gainDb);
    if (plan.tags) audio_->SetTags(*plan.tags);
    takesSound_ = plan.audio.Any() || video;
    if (plan.tickLog) tickLog_ = std::make_unique<TickLog>(*plan.tickLog);
}

RunFiles::~RunFiles() { Detach(); }

machine::AudioSink* RunFiles::Sound() { return takesSound_ ? audio_.get() : nullptr; }

void RunFiles::Attach(machine::Machine& m) {
    attached_ = &m;
    if (screen_) screen_->Start(m.vga());
    if (pictures_ || frameLog_ || screen_) {
        m.vga().SetDisplaySink([this](const machine::RetraceFrame& frame) { OnRetrace(frame); });
    }
    if (m.card() && takesSound_) m.card()->SetAudioSink(audio_.get());
    if (tickLog_) tickLog_->Attach(m);
}

void RunFiles::OnRetrace(const machine::RetraceFrame& frame) {
    if (pictures_) pictures_->OnRetrace(frame);
    if (frameLog_) frameLog_->OnRetrace(frame);
    if (screen_) screen_->OnRetrace(frame);
}

void RunFiles::Detach() {
    if (!attached_) return;
    attached_->vga().SetDisplaySink({});
    if (attached_->card()) attached_->card()->SetAudioSink(nullptr);
}

void RunFiles::Finish(std::ostream& said) {
    if (frameLog_) frameLog_->Finish();
    if (pictures_) pictures_->Finish(attached_->vga());
    Detach();
    audio_->Finish(said);
    if (screen_) {
        screen_->Finish(attached_->vga());
        char length[32];
        std::snprintf(length, sizeof length, " (%.1f s)", screen_->Seconds());
        said << "retrace: " << screen_->Pictures() << " pictures in the video "
             << session::PrintableName(screen_->Path().string()) << length << "\n";
    }
    if (scopes_) {
        scopes_->Finish();
        said << "retrace: " << scopes_->Frames() << " pictures in the video "
             << session::PrintableName(scopes_->Path().string()) << " (" << session::ClockText(scopes_->Seconds())
             << ")\n";
    }
    if (tickLog_) {
        tickLog_->Finish();
        said << "retrace: " << tickLog_->TicksLogged() << " music ticks logged in " << tickLog_->Shown() << "\n";
    }
    if (pictures_) {
        said << "retrace: " << pictures_->PicturesWritten() << " pictures in "
             << session::PrintableName(pictures_->Folder().string()) << "\n";
    }
    if (frameLog_) {
        said << "retrace: " << frameLog_->RetracesLogged() << " retraces logged in " << frameLog_->Shown() << "\n";
    }
}

}  // namespace app
