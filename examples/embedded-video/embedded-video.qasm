; Embedded video over a drawn background: a screen-video recording, an H.263 clip shown
; at twice its size, and a VP6 clip with an alpha channel over the stripes. Each frame
; brings the next frame of every stream and moves the placements on (their ratio is the
; frame to show). The last frame goes back to frame 4, which the H.263 and VP6 clips
; decode again from their key frames, and stops there.
movie version=8 rect=0,9600,0,4800 rate=12
background #F0E8D8
video 1 codec=screen width=96 height=64 frames=6 keyinterval=3
video 2 codec=h263 width=96 height=64 frames=6 keyinterval=3
video 3 codec=vp6alpha width=96 height=64 frames=6 keyinterval=3

; Stripes behind the transparent clip.
shape 10 form=3 bounds=0,9600,0,1200
  fill solid #3060A0FF
  fill solid #D09030FF
  style move=0,0 fill0=1
  edge 9600 0
  edge 0 600
  edge -9600 0
  edge 0 -600
  style move=0,600 fill0=2
  edge 9600 0
  edge 0 600
  edge -9600 0
  edge 0 -600
end
place2 1 id=10 translate=0,3000

videoframe 1 0
videoframe 2 0
videoframe 3 0
place2 2 id=1 ratio=0 name=screen translate=400,400
place2 3 id=2 ratio=0 name=camera translate=2800,400 scale=2,2
place2 4 id=3 ratio=0 name=overlay translate=7000,2800 scale=1.5,1.5
frame
videoframe 1 1
videoframe 2 1
videoframe 3 1
place2 2 move ratio=1
place2 3 move ratio=1
place2 4 move ratio=1
script
  ; No stream or camera is playing into the clips: letting a source go (null,
  ; undefined) or offering one that is none changes nothing, and the pictures play on.
  push "camera.attachVideo(null) gives " null 1 "camera"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
  push "camera.attachVideo(undefined) gives " undefined 1 "camera"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
  push "camera.attachVideo(a string) gives " "screen" 1 "camera"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
  push "camera.attachVideo(screen) gives " "screen"
  VarRead
  push 1 "camera"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
  push "overlay.attachVideo() gives " 0 "overlay"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
  push "attachAudio(null) gives " null 1 "_root"
  VarRead
  push "attachAudio"
  MethodCall
  ValueAdd
  TraceValue
  push "attachAudio(camera) gives " "camera"
  VarRead
  push 1 "_root"
  VarRead
  push "attachAudio"
  MethodCall
  ValueAdd
  TraceValue
  push "attachVideo(camera) gives " "camera"
  VarRead
  push 1 "_root"
  VarRead
  push "attachVideo"
  MethodCall
  ValueAdd
  TraceValue
end
frame
videoframe 1 2
videoframe 2 2
videoframe 3 2
place2 2 move ratio=2
place2 3 move ratio=2
place2 4 move ratio=2
frame
videoframe 1 3
videoframe 2 3
videoframe 3 3
place2 2 move ratio=3
place2 3 move ratio=3
place2 4 move ratio=3
frame
videoframe 1 4
videoframe 2 4
videoframe 3 4
place2 2 move ratio=4
place2 3 move ratio=4
place2 4 move ratio=4
frame
videoframe 1 5
videoframe 2 5
videoframe 3 5
place2 2 move ratio=5
place2 3 move ratio=5
place2 4 move ratio=5
script
  push "back to frame 5 of 6"
  TraceValue
  FrameGoto 4
  ClipStop
end
frame
