; A sound-level meter: the movie asks for the default microphone, listens to it through
; its root clip, and draws a bar as long as the activity level every frame. The user's
; answer to the microphone question unmutes it (onStatus), and onActivity tells when the
; microphone starts hearing sound. Played with the synthetic recording device's tone.
movie version=8 rate=12 rect=0,8000,0,4000
background #F4F4EC
script
  push "mic"
  push 0
  push "Microphone"
  VarRead
  push "get"
  MethodCall
  VarWrite
  push "microphones: "
  push "Microphone"
  VarRead
  push "names"
  MemberRead
  push "length"
  MemberRead
  ValueAdd
  push ", using "
  ValueAdd
  push "mic"
  VarRead
  push "name"
  MemberRead
  ValueAdd
  push " at "
  ValueAdd
  push "mic"
  VarRead
  push "rate"
  MemberRead
  ValueAdd
  push " kHz"
  ValueAdd
  TraceValue
  push "muted before the answer: "
  push "mic"
  VarRead
  push "muted"
  MemberRead
  ValueAdd
  TraceValue
  push 500
  push 10
  push 2
  push "mic"
  VarRead
  push "setSilenceLevel"
  MethodCall
  Discard
  push "mic"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
  push "info"
  VarRead
  push "code"
  MemberRead
  push " at frame "
  ValueAdd
  push "_root"
  VarRead
  push "_currentframe"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "mic"
  VarRead
  push "onActivity"
  FuncDefine "" "on"
  push "sound "
  push "on"
  VarRead
  ValueAdd
  push " at frame "
  ValueAdd
  push "_root"
  VarRead
  push "_currentframe"
  MemberRead
  ValueAdd
  push ", level "
  ValueAdd
  push "mic"
  VarRead
  push "activityLevel"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "mic"
  VarRead
  push 1
  push "_root"
  VarRead
  push "attachAudio"
  MethodCall
  Discard
  push 1
  push "meter"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  Discard
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
  push "width"
  push 20
  push "mic"
  VarRead
  push "activityLevel"
  MemberRead
  ValueAdd
  push 3
  NumMultiply
  LocalWrite
  push 0
  push "meter"
  VarRead
  push "clear"
  MethodCall
  Discard
  push 3158064
  push 2
  push 2
  push "meter"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push 3186736
  push 1
  push "meter"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 60
  push 20
  push 2
  push "meter"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 60
  push "width"
  VarRead
  push 2
  push "meter"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 100
  push "width"
  VarRead
  push 2
  push "meter"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 100
  push 20
  push 2
  push "meter"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 60
  push 20
  push 2
  push "meter"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "meter"
  VarRead
  push "endFill"
  MethodCall
  Discard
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
script
  push "level at the last frame: "
  push "mic"
  VarRead
  push "activityLevel"
  MemberRead
  ValueAdd
  push ", muted: "
  ValueAdd
  push "mic"
  VarRead
  push "muted"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
