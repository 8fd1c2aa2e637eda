; A small video player: a Video object on the stage plays clip.kvd from beside the movie
; over a connection to null, and a button pauses and resumes it. The stream's status
; events and the clip's cue points are traced with the frame they arrive in.
movie version=8 rate=12 rect=0,6000,0,3400
background #202428

; The button: a rounded-off square with a bar for "pause".
shape 1 form=1 bounds=0,800,0,800
  fill solid #E0E0E0
  fill solid #303030
  style move=0,0 fill0=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
  style move=260,200 fill0=2
  edge 100 0
  edge 0 400
  edge -100 0
  edge 0 -400
  style move=440,200 fill0=2
  edge 100 0
  edge 0 400
  edge -100 0
  edge 0 -400
end
sprite 2
  place 1 1
  frame
end
video 3 codec=screen width=96 height=64 frames=1

place2 1 id=3 name="screen" translate=400,400 scale=2,2
place2 2 id=2 name="button" translate=4600,2000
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
    push " s"
    ValueAdd
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "ns"
  VarRead
  push "onCuePoint"
  FuncDefine "" "cue"
    push "frame " "_root"
    VarRead
    push "_currentframe"
    MemberRead
    push ": cue point at " "cue"
    VarRead
    push "time"
    MemberRead
    ValueAdd
    ValueAdd
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "ns"
  VarRead
  push 1 "screen"
  VarRead
  push "attachVideo"
  MethodCall
  Discard
  push "clip.kvd" 1 "ns"
  VarRead
  push "play"
  MethodCall
  Discard
  push "button"
  VarRead
  push "onRelease"
  FuncDefine ""
    push 0 "ns"
    VarRead
    push "pause"
    MethodCall
    Discard
    push "frame " "_root"
    VarRead
    push "_currentframe"
    MemberRead
    push ": pause pressed at " "ns"
    VarRead
    push "time"
    MemberRead
    push " s"
    ValueAdd
    ValueAdd
    ValueAdd
    ValueAdd
    TraceValue
  end
  MemberWrite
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
frame
frame
frame
script
  ClipStop
end
frame
