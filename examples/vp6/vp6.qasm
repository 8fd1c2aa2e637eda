; A weather presenter over the map: a VP6 clip with an alpha channel (presenter.kvd,
; beside the movie) streamed over a connection to null into two Videos, the large one in
; front of the map and a small preview in the corner. Where the presenter's alpha is 0
; the map shows through in both. The preview is made smooth and its deblocking set by
; script; the stream's status events are traced with the frame they arrive in.
movie version=8 rate=12 rect=0,6000,0,3400
background #F4F0E6

; The map: sea, land and a front line.
shape 1 form=3 bounds=0,6000,0,3400
  fill solid #5B8DB8FF
  fill solid #8DB255FF
  fill solid #C04030FF
  style move=0,0 fill0=1
  edge 6000 0
  edge 0 3400
  edge -6000 0
  edge 0 -3400
  style move=1200,400 fill0=2
  edge 3000 400
  edge 800 1600
  edge -1400 800
  edge -2600 -600
  edge 200 -2200
  style move=1600,1500 fill0=3
  edge 3200 0
  edge 0 160
  edge -3200 0
  edge 0 -160
end
video 2 codec=screen width=96 height=64 frames=1

place2 1 id=1
place2 2 id=2 name="presenter" translate=1400,1150 scale=1.5,1.5
place2 3 id=2 name="preview" translate=4000,200
script
  push "nc" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push null 1 "nc"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "ns" "nc"
  VarRead
  push 1 "NetStream"
  FuncConstruct
  VarWrite
  push "ns"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "frame " "_root"
    VarRead
    push "_currentframe"
    MemberRead
    push ": " "info"
    VarRead
    push "code"
    MemberRead
    ValueAdd
    ValueAdd
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "ns"
  VarRead
  push "onMetaData"
  FuncDefine "" "info"
    push "the clip lasts " "info"
    VarRead
    push "duration"
    MemberRead
    push " s, " "info"
    VarRead
    push "width"
    MemberRead
    push " x " "info"
    VarRead
    push "height"
    MemberRead
    ValueAdd
    ValueAdd
    ValueAdd
    ValueAdd
    ValueAdd
    TraceValue
  end
  MemberWrite
  ; The preview: smoothed, and its deblocking asked beyond the range (kept to 7).
  push "preview"
  VarRead
  push "smoothing" true
  MemberWrite
  push "preview"
  VarRead
  push "deblocking" 12
  MemberWrite
  push "preview deblocking " "preview"
  VarRead
  push "deblocking"
  MemberRead
  ValueAdd
  TraceValue
  push "ns"
  VarRead
  push 1 "presenter"
  VarRead
  push "attachVideo"
  MethodCall
  Discard
  push "ns"
  VarRead
  push 1 "preview"
  VarRead
  push "attachVideo"
  MethodCall
  Discard
  push "presenter.kvd" 1 "ns"
  VarRead
  push "play"
  MethodCall
  Discard
end
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
script
  push "frame 30: the presenter's picture is " "presenter"
  VarRead
  push "width"
  MemberRead
  push " x " "presenter"
  VarRead
  push "height"
  MemberRead
  ValueAdd
  ValueAdd
  ValueAdd
  TraceValue
  ClipStop
end
frame
