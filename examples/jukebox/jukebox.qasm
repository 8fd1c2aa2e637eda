; A jukebox: a Sound object loads song.mp3 from the movie's folder, shows what its tags
; say once they arrive (onID3), starts it when the file is in (onLoad) and hears its end
; (onSoundComplete) half a second later on the player's clock.
movie version=8 rate=12 rect=0,4000,0,3000
background #202830
; A record on the turntable.
shape 1 form=1 bounds=0,1600,0,1600
  fill solid #101010
  fill solid #C04030
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1600
  edge -1600 0
  edge 0 -1600
  style move=600,600 fill0=2
  edge 400 0
  edge 0 400
  edge -400 0
  edge 0 -400
end
place2 1 id=1 translate=1200,700
script
  push "song" 0 "Sound"
  FuncConstruct
  VarWrite
  push "song"
  VarRead
  push "onID3"
  FuncDefine ""
    push "now playing: " "this"
    VarRead
    push "id3"
    MemberRead
    push "artist"
    MemberRead
    ValueAdd
    push " - "
    ValueAdd
    push "this"
    VarRead
    push "id3"
    MemberRead
    push "songname"
    MemberRead
    ValueAdd
    push " (" 
    ValueAdd
    push "this"
    VarRead
    push "id3"
    MemberRead
    push "album"
    MemberRead
    ValueAdd
    push ", track "
    ValueAdd
    push "this"
    VarRead
    push "id3"
    MemberRead
    push "track"
    MemberRead
    ValueAdd
    push ")"
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "song"
  VarRead
  push "onLoad"
  FuncDefine "" "ok"
    push "loaded: " "ok"
    VarRead
    ValueAdd
    push ", " 
    ValueAdd
    push 0 "this"
    VarRead
    push "getBytesTotal"
    MethodCall
    ValueAdd
    push " bytes, "
    ValueAdd
    push "this"
    VarRead
    push "duration"
    MemberRead
    ValueAdd
    push " ms"
    ValueAdd
    TraceValue
    push 0 "this"
    VarRead
    push "start"
    MethodCall
    Discard
  end
  MemberWrite
  push "song"
  VarRead
  push "onSoundComplete"
  FuncDefine ""
    push "song over at frame " "_root"
    VarRead
    push "_currentframe"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "loading song.mp3"
  TraceValue
  push false "song.mp3" 2 "song"
  VarRead
  push "loadSound"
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
script
  ClipStop
end
frame
