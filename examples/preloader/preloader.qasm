; A preloader as authors write one: a MovieClipLoader loads the content movie (beside
; this one) into an empty holder clip, a bar follows onLoadProgress, and onLoadInit shows
; the content once its first frame has run. A second load of a missing movie reports
; its error to its own loader, which is its first listener.
movie version=8 rect=0,4000,0,3000 rate=12
background #202830
shape 1 form=3 bounds=0,2000,0,200
  fill solid #40C060FF
  style move=0,0 fill0=1
  edge 2000 0
  edge 0 200
  edge -2000 0
  edge 0 -200
end
sprite 2
end
place2 1 id=1 name=bar translate=1000,2600
place2 2 id=2 name=holder translate=1000,400
script
  push "loader"
  push 0
  push "MovieClipLoader"
  FuncConstruct
  VarWrite
  push "watcher"
  push 0
  push "Object"
  FuncConstruct
  VarWrite
  push "watcher"
  VarRead
  push "onLoadStart"
  FuncDefine "" "target"
  push "loading into "
  push "target"
  VarRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadProgress"
  FuncDefine "" "target" "loaded" "total"
  push "bar"
  VarRead
  push "_xscale"
  push 100
  push "loaded"
  VarRead
  NumMultiply
  push "total"
  VarRead
  NumDivide
  MemberWrite
  push "loaded "
  push "loaded"
  VarRead
  ValueAdd
  push " of "
  ValueAdd
  push "total"
  VarRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadComplete"
  FuncDefine "" "target" "status"
  push "complete"
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadInit"
  FuncDefine "" "target"
  push "ready: "
  push "target"
  VarRead
  push "greeting"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadError"
  FuncDefine "" "target" "code" "status"
  push "failed: "
  push "code"
  VarRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push 1
  push "loader"
  VarRead
  push "addListener"
  MethodCall
  Discard
  push "holder"
  VarRead
  push "content.qvm"
  push 2
  push "loader"
  VarRead
  push "loadClip"
  MethodCall
  Discard
  push "spare"
  push 0
  push "MovieClipLoader"
  FuncConstruct
  VarWrite
  push "spare"
  VarRead
  push "onLoadError"
  FuncDefine "" "target" "code"
  push "second load: "
  push "code"
  VarRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push 5
  push "missing.qvm"
  push 2
  push "spare"
  VarRead
  push "loadClip"
  MethodCall
  Discard
  ClipStop
end
frame
