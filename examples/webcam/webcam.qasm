; A camera preview: the default camera shown as captured, next to the second camera as a
; viewer would receive it (its frames encoded at quality 80 and decoded back, loopback).
; Both watch for motion: the moving test pattern keeps its camera active, the still one
; goes quiet after 400 ms. The player asks the user for the cameras first (the headless
; run answers yes).
movie version=8 rect=0,7200,0,3200 rate=10
background #202830

; Two empty video objects of 160 x 120 pixels the cameras play into.
video 1 codec=h263 width=160 height=120 frames=1
place2 1 id=1 name=live translate=200,400
place2 2 id=1 name=replay translate=3800,400
script
  push "live"
  push "_root"
  VarRead
  push "live"
  MemberRead
  VarWrite
  push "replay"
  push "_root"
  VarRead
  push "replay"
  MemberRead
  VarWrite
  push "cam"
  push 0
  push "Camera"
  VarRead
  push "get"
  MethodCall
  VarWrite
  push 15
  push 120
  push 160
  push 3
  push "cam"
  VarRead
  push "setMode"
  MethodCall
  Discard
  push 400
  push 10
  push 2
  push "cam"
  VarRead
  push "setMotionLevel"
  MethodCall
  Discard
  push "cam"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
  push "camera: "
  push "info"
  VarRead
  push "code"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "cam"
  VarRead
  push "onActivity"
  FuncDefine "" "moving"
  push "motion on "
  push "cam"
  VarRead
  push "name"
  MemberRead
  ValueAdd
  push ": "
  ValueAdd
  push "moving"
  VarRead
  ValueAdd
  push ", activity "
  ValueAdd
  push "cam"
  VarRead
  push "activityLevel"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "cam"
  VarRead
  push 1
  push "live"
  VarRead
  push "attachVideo"
  MethodCall
  Discard
  push "still"
  push 1
  push 1
  push "Camera"
  VarRead
  push "get"
  MethodCall
  VarWrite
  push 80
  push 0
  push 2
  push "still"
  VarRead
  push "setQuality"
  MethodCall
  Discard
  push true
  push 1
  push "still"
  VarRead
  push "setLoopback"
  MethodCall
  Discard
  push 400
  push 10
  push 2
  push "still"
  VarRead
  push "setMotionLevel"
  MethodCall
  Discard
  push "still"
  VarRead
  push "onActivity"
  FuncDefine "" "moving"
  push "motion on "
  push "still"
  VarRead
  push "name"
  MemberRead
  ValueAdd
  push ": "
  ValueAdd
  push "moving"
  VarRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "still"
  VarRead
  push 1
  push "replay"
  VarRead
  push "attachVideo"
  MethodCall
  Discard
  push "cameras: "
  push "Camera"
  VarRead
  push "names"
  MemberRead
  ValueAdd
  TraceValue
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
script
  push "cam"
  VarRead
  push "name"
  MemberRead
  push " "
  ValueAdd
  push "cam"
  VarRead
  push "width"
  MemberRead
  ValueAdd
  push "x"
  ValueAdd
  push "cam"
  VarRead
  push "height"
  MemberRead
  ValueAdd
  push " at "
  ValueAdd
  push "cam"
  VarRead
  push "fps"
  MemberRead
  ValueAdd
  push " fps, muted "
  ValueAdd
  push "cam"
  VarRead
  push "muted"
  MemberRead
  ValueAdd
  TraceValue
  push "still"
  VarRead
  push "name"
  MemberRead
  push " sent back at quality "
  ValueAdd
  push "still"
  VarRead
  push "quality"
  MemberRead
  ValueAdd
  push ", loopback "
  ValueAdd
  push "still"
  VarRead
  push "loopback"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
